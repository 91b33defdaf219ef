// What the window and tray tests share: a private home folder for the
// "startup" setting, one real interface object whose status poller sees an
// empty CUPS and stays quiet, printer records, and the window's widgets
// found by object name.
#pragma once

#include "app/ui/mainwindow.h"
#include "app/interface/uinterface.h"
#include "status/records/record_metatypes.h"
#include "status/records/records.h"
#include "tests/support/temp_dir.h"

#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>
#include <string>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class QLabel;
class QTableWidget;

namespace lume_test {

// Puts this process into a private mount namespace in which the password
// database gives root the home folder home() (with an empty ".config" in
// it). Call from the main thread before any other thread exists.
class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    const std::string& home() const { return home_; }
    // "<home>/.config//marlix/stm.xml" as the window builds it.
    std::string settings_file() const { return home_ + "/.config//marlix/stm.xml"; }

private:
    lume_test::TempDir dir_ {"lume-home-"};
    std::string home_;
};

// The X11 keyboard library reads a server reply with strndup past its end
// of string (bounded, so harmless), which AddressSanitizer's strict string
// checks report. Runs this program again without them when they are on.
void reexec_without_strict_string_checks();

// The process-wide interface object over a scheduler that is not there,
// with the poller's scans 122 s apart, and the spies on its traffic.
class Interface {
public:
    // Creates gUInterface and waits for the poller's first (empty) list.
    Interface();
    ~Interface();  // deletes gUInterface

    // Commands the window sent since the last clear(): (cmd, name) pairs.
    QList<std::pair<int, QString>> commands();
    // The names of the CmdCurrentPrinter commands among them.
    QStringList command5s();
    void clear() { toWorker.clear(); }

    // Sends a printer list as the worker would (synchronously delivered).
    void sendList(const QList<PrinterInfo_struct>& list);
    void sendResult(int cmd, int result, const QVariant& data);

    // A window with a stretched timer whose CmdPrinterList answer has
    // arrived.
    std::unique_ptr<MainWindow> newWindow();

private:
    UInterface* iface;
    QSignalSpy toWorker;
    QSignalSpy results;
};

struct Printer {
    std::string name;
    int status = 0;  // Printer_struct status (table, balloons)
    int toner = 50;
    int drum = 60;
    bool connected = true;
    bool isDefault = false;
    std::string uri = "socket://127.0.0.70:9100";
    int frameStatus = -2;  // PrinterStatus of the status record; -2: same as status
    int frameToner = -2;   // TonelStatusLevelK; -2: same as toner
};

PrinterInfo_struct record(const Printer& p);
QList<PrinterInfo_struct> records(std::initializer_list<Printer> printers);

QTableWidget* table(MainWindow* w);
QLabel* statusImage(MainWindow* w);
QLabel* statusText(MainWindow* w);
// Row texts of one column.
QStringList column(MainWindow* w, int c);
// Names of the selected rows.
QStringList selectedNames(MainWindow* w);

}  // namespace lume_test
