// The tray side of the main window: the tray icon and its menu, the gray
// icon on low black toner, the balloons that announce new alerts and
// recoveries while the window is hidden, and the auto-hide countdown.
#include "app/ui/mainwindow.h"

#include "app/ui/statuspaser.h"
#include "status/log/tqlog.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>

#include <cstring>

namespace {
// Ticks of no activity before the window hides itself, which is a minute at the default 1000 ms
// tick.
const int kHideTicks = 60;
// Ticks skipped after a recovery balloon and after an alert balloon.
const int kRecoveryPause = 3;
const int kAlertPause = 5;
// How long the tray host keeps a recovery balloon or an alert balloon up.
const int kRecoveryMs = 3000;
const int kAlertMs = 5000;
}  // namespace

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
    // Starts gray until the first black toner level arrives through updateTrayIcon.
    trayIcon->setIcon(QIcon(QStringLiteral(":/Images/app_gray.png")));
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

void MainWindow::messageClicked()
{
    setcurrentPrinter(trayPrinter);
    show();
}

void MainWindow::show_top()
{
    showNormal();
    activateWindow();
    raise();
}

// A level below 11 is gray: 10 or an unread -1 gives gray, and 11 or more gives the normal icon.
void MainWindow::updateTrayIcon(int blackTonerLevel)
{
    trayIcon->setIcon(QIcon(blackTonerLevel < 11 ? QStringLiteral(":/Images/app_gray.png")
                                                 : QStringLiteral(":/Images/app.png")));
}

void MainWindow::updateTrayMaps(const PrinterInfo_struct& info)
{
    // The name is read up to its first NUL but never past the field's size, so an unterminated
    // field still gives a bounded name.
    const QByteArray raw(info.printer.name,
                         int(strnlen(info.printer.name, sizeof(info.printer.name))));
    const QString name = QString::fromUtf8(raw);
    const int code = info.printer.status;
    const bool alert = StatusPaser::isAutoShow(code);

    // While hidden, an alert replaces any code already waiting for that name. A non-alert drops
    // the waiting entry and, if an alert had been announced, queues a recovery (0); a code of -1
    // or 240 to 242 only forgets the alert.
    if (isHidden()) {
        if (alert) {
            pendingTrayStatus.insert(name, code);
            tqlog("tray add error map:%s,%d", raw.constData(), code);
            tqlog("\n");
            return;
        }
        pendingTrayStatus.remove(name);
        if (!shownTrayStatus.contains(name))
            return;
        if (code != -1 && (code < 240 || code > 242)) {
            pendingTrayStatus.insert(name, 0);
            tqlog("tray add error map:%s,%d", raw.constData(), 0);
            tqlog("\n");
        } else {
            shownTrayStatus.remove(name);
        }
        return;
    }

    // While visible, an alert counts as announced and also stays waiting. A non-empty queue blocks
    // the auto-hide until a Show event clears it.
    if (alert) {
        shownTrayStatus.insert(name, code);
        pendingTrayStatus.insert(name, code);
    } else {
        pendingTrayStatus.remove(name);
    }
}

void MainWindow::timeout()
{
    // Once the countdown reaches 0 nothing raises it again here, so every later tick with an empty
    // queue calls hide until a Show or hover event restarts it.
    if (hideCountdown < 1) {
        if (pendingTrayStatus.isEmpty())
            hide();
    } else {
        --hideCountdown;
    }

    // A pause swallows whole ticks: after an alert balloon, five ticks pass before the queue is
    // looked at again.
    if (balloonDelay > 0) {
        --balloonDelay;
        return;
    }
    if (!isHidden() || pendingTrayStatus.isEmpty())
        return;

    // QMap is sorted by name, so the smallest waiting name is taken first; its entry leaves the
    // queue whatever happens next.
    const auto first = pendingTrayStatus.begin();
    const QString name = first.key();
    const int value = first.value();
    trayPrinter = name;
    pendingTrayStatus.erase(first);

    if (value == 0) {
        balloonDelay = kRecoveryPause;
        tqlog("tray:%s status recover", name.toUtf8().constData());
        tqlog("\n");
        trayIcon->showMessage(name, QString::fromUtf8("错误已恢复"), QSystemTrayIcon::Information,
                              kRecoveryMs);
        shownTrayStatus.remove(name);
        return;
    }

    // An alert whose code equals the one last announced or seen for that printer is dropped
    // without a balloon or a pause, so the next tick can take the next entry.
    const auto shown = shownTrayStatus.constFind(name);
    if (shown != shownTrayStatus.constEnd() && shown.value() == value)
        return;

    const QString text = StatusPaser::getTrayMsg(value);
    tqlog("tray:%s status error:%d", name.toUtf8().constData(), value);
    tqlog("\n");
    // Error-type codes get a Critical balloon and the rest a Warning one; for example, 127 is of
    // Warning type.
    const bool error = StatusPaser::GetStatusTypeForUI(value) == StatusPaser::Error;
    trayIcon->showMessage(name, text, error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Warning,
                          kAlertMs);
    balloonDelay = kAlertPause;
    shownTrayStatus.insert(name, value);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Show) {
        balloonDelay = 0;
        hideCountdown = kHideTicks;
        pendingTrayStatus.clear();
    } else if (event->type() == QEvent::HoverMove) {
        hideCountdown = kHideTicks;
    }
    return QMainWindow::event(event);
}
