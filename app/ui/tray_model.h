// The tray's decisions, without widgets: which alerts and recoveries a
// balloon announces and when (one a tick while the window is hidden, with
// a pause after each), when the window hides itself, and whether the tray
// icon is gray. The window feeds it list entries, timer ticks and its show
// and hover events, and shows what it answers.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

class TrayModel {
public:
    enum class BalloonIcon { Information, Warning, Critical };
    enum class Icon { Gray, Normal };

    struct Balloon {
        QString title;  // the printer's name
        QString text;
        BalloonIcon icon;
        int ms;  // how long the tray host keeps it up
    };

    // What one timer tick asks of the window.
    struct Tick {
        bool hide = false;
        std::optional<Balloon> balloon;
    };

    TrayModel();

    // One entry of a published list: the printer's name field (up to its
    // NUL) and its Printer_struct status code; `hidden` is the window's
    // state as the list arrives.
    void addListEntry(const QByteArray& name, int code, bool hidden);
    // The 1 s tick; `hidden` is the window's state before the tick.
    Tick tick(bool hidden);
    // The window was shown: waiting balloons are dropped, a pause ends and
    // the auto-hide countdown starts again.
    void windowShown();
    // The pointer moved over the window: the countdown starts again.
    void hoverMoved();
    // The black toner level of the record in the status frame (-1 when it
    // was not read); returns the icon to show.
    Icon showBlackToner(int level);
    Icon icon() const { return icon_; }
    // The printer of the last balloon taken off the queue, shown or not:
    // a click on a balloon makes it current.
    QString balloonPrinter() const { return balloonPrinter_; }

private:
    int balloonDelay;
    int hideCountdown;
    // Printer name to the code waiting to be announced (0: a recovery).
    QMap<QString, int> pendingTrayStatus;
    // Printer name to the alert code last announced or seen while visible.
    QMap<QString, int> shownTrayStatus;
    QString balloonPrinter_;
    Icon icon_;
};
