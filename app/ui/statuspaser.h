// Status codes turned into what the user sees: the status type behind the
// window's colours and icons, the state word of the printer table, the
// status frame's message, the tray balloon text and whether a code is
// announced at all. The class name is the translation context of its keys.
#pragma once

#include <QObject>
#include <QString>

class StatusPaser : public QObject {
    Q_OBJECT
public:
    explicit StatusPaser(QObject* parent = nullptr);

    // Status types.
    enum { Ready = 0, Sleep = 1, Offline = 2, Warning = 3, Busy = 4, Error = 5 };

    // The type (0 to 5) of a status code.
    static int GetStatusTypeForUI(int code);
    // The translated state word of a status type (not of a code).
    static QString GetStatusTypeString(int type);
    // The translated message of the status frame; empty for most codes.
    // Only code 97 looks at the sub-code; the flag is not used.
    static QString getErrorMsg(int code, int subCode, bool flag);
    // The balloon text of a code; empty when it has none.
    static QString getTrayMsg(int code);
    // True for the codes that a balloon announces.
    static bool isAutoShow(int code);
    static bool isReadyStatus(int code);
    static bool isReadyStatusAlt(int code);
    static bool isOnline(int code);
};
