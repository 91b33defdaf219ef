// The worker and the interface object between the window and the status
// service. UInterface lives in the GUI thread and owns the worker thread;
// the Worker lives in that thread, owns the status poller and turns each
// published printer list into cmdResult(CmdPrinterList, 0, list)
// (app/interface/commands.h).
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class Watcher;

class Worker : public QObject {
    Q_OBJECT
public:
    // Creates and starts the status poller (which reads the CUPS printers).
    explicit Worker(QObject* parent = nullptr);
    // Deletes the poller, which stops and joins its thread.
    ~Worker() override;

    void cancel();

signals:
    void cmdResult(int cmd, int result, QVariant data = QVariant());

public slots:
    // CmdPrinterList: answer with the published list; everything else:
    // nothing.
    void cmdFromUi(int cmd, const QString& printer_name = QString(), QVariant data = QVariant());
    void update_printerlist();

private:
    Watcher* watcher;
};
