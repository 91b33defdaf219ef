// The tray side of the main window: the tray icon and its menu, and the
// wiring between the window and its TrayModel, which decides the balloons,
// the gray icon and the auto-hide; here they are only shown.
#include "app/ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>

namespace {

// Picks the resource image for the model's icon: Gray gives the gray picture, and every other
// value gives the normal one.
QIcon trayImage(TrayModel::Icon icon)
{
    return QIcon(icon == TrayModel::Icon::Gray ? QStringLiteral(":/Images/app_gray.png")
                                               : QStringLiteral(":/Images/app.png"));
}

// Translates the model's balloon icon into Qt's message icon. A value outside the three
// enumerators falls through to NoIcon.
QSystemTrayIcon::MessageIcon messageIcon(TrayModel::BalloonIcon icon)
{
    switch (icon) {
    case TrayModel::BalloonIcon::Information:
        return QSystemTrayIcon::Information;
    case TrayModel::BalloonIcon::Warning:
        return QSystemTrayIcon::Warning;
    case TrayModel::BalloonIcon::Critical:
        return QSystemTrayIcon::Critical;
    }
    return QSystemTrayIcon::NoIcon;
}

}  // namespace

// Builds the tray's menu (Show, a separator, Exit) and its icon, all parented to the window. The
// first icon comes from trayModel.icon(), which stays Gray until showBlackToner has been called.
void MainWindow::createSysTray()
{
    exitAction = new QAction(QStringLiteral("%1(&Q)").arg(tr("ResStr_Exit")), this);
    connect(exitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
    showAction = new QAction(tr("Show"), this);
    connect(showAction, &QAction::triggered, this, &QWidget::show);

    trayMenu = new QMenu(this);
    trayMenu->addAction(showAction);
    trayMenu->addSeparator();
    trayMenu->addAction(exitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->setIcon(trayImage(trayModel.icon()));
    trayIcon->setToolTip(tr("ResStr_AppName"));
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::messageClicked);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
    trayIcon->show();
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        showNormal();
}

// The model's balloon printer is the last one taken off its queue, so it may belong to a balloon
// that was skipped rather than shown.
void MainWindow::messageClicked()
{
    setcurrentPrinter(trayModel.balloonPrinter());
    show();
}

void MainWindow::show_top()
{
    showNormal();
    activateWindow();
    raise();
}

void MainWindow::updateTrayIcon(int blackTonerLevel)
{
    trayIcon->setIcon(trayImage(trayModel.showBlackToner(blackTonerLevel)));
}

// The model asks to hide only when nothing is waiting, so one tick never both hides the window and
// carries a balloon.
void MainWindow::timeout()
{
    const TrayModel::Tick tick = trayModel.tick(isHidden());
    if (tick.hide)
        hide();
    if (tick.balloon) {
        const TrayModel::Balloon& b = *tick.balloon;
        trayIcon->showMessage(b.title, b.text, messageIcon(b.icon), b.ms);
    }
}

// Show and hover events reach the model before the normal handling. Showing drops waiting
// balloons, ends a pause and restarts the auto-hide countdown; hovering restarts the countdown
// only.
bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Show)
        trayModel.windowShown();
    else if (event->type() == QEvent::HoverMove)
        trayModel.hoverMoved();
    return QMainWindow::event(event);
}
