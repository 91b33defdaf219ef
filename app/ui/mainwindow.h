// The one window of the tray program: the printer table, the status frame
// of the current printer, the frameless drag, the "startup" setting, and
// the tray icon with its balloons (mainwindow_tray.cpp). What the frame, the balloons,
// the icon and the auto-hide do is decided by statusFrameView and
// TrayModel; the window feeds them and shows their answers.
#pragma once

#include "app/ui/tray_model.h"
#include "status/records/records.h"

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariant>

class QAction;
class QMenu;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // tickMs is the balloon and auto-hide timer's interval; tests stretch
    // it and step the timer themselves.
    explicit MainWindow(QWidget* parent = nullptr, int tickMs = 1000);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void cmdResult(int cmd, int result, QVariant data = QVariant());
    void on_tableWidget_printers_itemSelectionChanged();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
    void timeout();

public slots:
    void show_top();
    void setAutoStart(bool enable);

private:
    void createSysTray();
    void updatePrinter(const QVariant& data);
    void updateStatus(const PrinterInfo_struct& info);
    void updateCurrentPrinterStatus(const QString& name);
    void setcurrentPrinter(const QString& name);
    // The tray icon from the black toner level shown in the status frame.
    void updateTrayIcon(int blackTonerLevel);
    // Points the table's selection at the current printer without a signal.
    void selectCurrentRowQuietly();

    bool dragging;
    QPoint lastPos;
    Ui_MainWindow* ui;
    QString currentPrinter;
    QStringList printerNames;
    QList<PrinterInfo_struct> printers;
    QAction* exitAction;
    QAction* showAction;
    QSystemTrayIcon* trayIcon;
    QMenu* trayMenu;
    TrayModel trayModel;
    QTimer timer;
};
