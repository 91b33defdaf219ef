// The tray's announce, pacing, recovery and auto-hide decisions and the
// icon rule. QMap keeps names sorted, so of several waiting balloons the
// smallest name comes first.
#include "app/ui/tray_model.h"

#include "app/ui/statuspaser.h"
#include "status/log/tqlog.h"

namespace {
const int kHideTicks = 60;
const int kRecoveryPause = 3;
const int kAlertPause = 5;
const int kRecoveryMs = 3000;
const int kAlertMs = 5000;
const int kLowBlackToner = 11;
}  // namespace

// Starts with no pause, the full countdown and a gray icon.
TrayModel::TrayModel() : balloonDelay(0), hideCountdown(kHideTicks), icon_(Icon::Gray) { }

void TrayModel::addListEntry(const QByteArray& raw, int code, bool hidden)
{
    const QString name = QString::fromUtf8(raw);
    const bool alert = StatusPaser::isAutoShow(code);

    if (hidden) {
        if (alert) {
            pendingTrayStatus.insert(name, code);
            tqlog("tray add error map:%s,%d", raw.constData(), code);
            tqlog("\n");
            return;
        }
        pendingTrayStatus.remove(name);
        if (!shownTrayStatus.contains(name))
            return;
        // An unread printer (-1) or one of 240 to 242 has not recovered:
        // its alert is forgotten without a balloon.
        if (code != -1 && (code < 240 || code > 242)) {
            pendingTrayStatus.insert(name, 0);
            tqlog("tray add error map:%s,%d", raw.constData(), 0);
            tqlog("\n");
        } else {
            shownTrayStatus.remove(name);
        }
        return;
    }

    // Seen on screen: counts as announced, and keeps the window up.
    if (alert) {
        shownTrayStatus.insert(name, code);
        pendingTrayStatus.insert(name, code);
    } else {
        pendingTrayStatus.remove(name);
    }
}

// Example: hidden, with A waiting 190 and B waiting 0, and a delay of 0. Tick 1 takes A and
// returns a Critical balloon (190 is Error) and sets the delay to 5. Ticks 2 to 6 only count the
// pause down, and tick 7 takes B's recovery.
TrayModel::Tick TrayModel::tick(bool hidden)
{
    Tick out;
    if (hideCountdown < 1) {
        if (pendingTrayStatus.isEmpty())
            out.hide = true;
    } else {
        --hideCountdown;
    }

    if (balloonDelay > 0) {
        --balloonDelay;
        return out;
    }
    // A visible window gets no balloon, and its queue is left as it is.
    if (!hidden || pendingTrayStatus.isEmpty())
        return out;

    const auto first = pendingTrayStatus.begin();
    const QString name = first.key();
    const int value = first.value();
    balloonPrinter_ = name;
    pendingTrayStatus.erase(first);

    if (value == 0) {
        balloonDelay = kRecoveryPause;
        tqlog("tray:%s status recover", name.toUtf8().constData());
        tqlog("\n");
        out.balloon = Balloon {name, QString::fromUtf8("错误已恢复"), BalloonIcon::Information,
                               kRecoveryMs};
        shownTrayStatus.remove(name);
        return out;
    }

    const auto shown = shownTrayStatus.constFind(name);
    // A skipped entry still sets balloonPrinter_, so a click on an older balloon can select this
    // printer.
    if (shown != shownTrayStatus.constEnd() && shown.value() == value)
        return out;

    const QString text = StatusPaser::getTrayMsg(value);
    tqlog("tray:%s status error:%d", name.toUtf8().constData(), value);
    tqlog("\n");
    const bool error = StatusPaser::GetStatusTypeForUI(value) == StatusPaser::Error;
    out.balloon
        = Balloon {name, text, error ? BalloonIcon::Critical : BalloonIcon::Warning, kAlertMs};
    balloonDelay = kAlertPause;
    shownTrayStatus.insert(name, value);
    return out;
}

void TrayModel::windowShown()
{
    balloonDelay = 0;
    hideCountdown = kHideTicks;
    pendingTrayStatus.clear();
}

void TrayModel::hoverMoved()
{
    hideCountdown = kHideTicks;
}

TrayModel::Icon TrayModel::showBlackToner(int level)
{
    // For example, a level of 10 or an unread -1 stores Gray, and 11 stores Normal; icon() then
    // returns the stored choice.
    icon_ = level < kLowBlackToner ? Icon::Gray : Icon::Normal;
    return icon_;
}
