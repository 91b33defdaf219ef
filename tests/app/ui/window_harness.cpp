// Shared set-up of the window and tray tests.
#include "tests/app/ui/window_harness.h"

#include "app/interface/commands.h"
#include "app/startup.h"
#include "status/records/record_metatypes.h"
#include "status/poller/statusreader.h"
#include "tests/support/cupsd_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lume_test {

namespace {

void must(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "window harness: %s: %s\n", what, strerror(errno));
        abort();
    }
}

void write_file(const std::string& path, const std::string& text)
{
    // Truncating means each write replaces the whole file, and the stream is checked only after
    // close so that a failed final flush also aborts.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    must(bool(out), "write");
}

void copy_name(char* field, size_t size, const std::string& text)
{
    // The field is zeroed first and at most size - 1 bytes are copied, so it always ends in a NUL;
    // with size 8, "office-long" is stored as "office-".
    memset(field, 0, size);
    memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// Returns unless ASAN_OPTIONS contains strict_string_checks=1. Otherwise it starts the same binary
// again with the same arguments and that flag set to 0, so the check happens before anything else
// in the program runs.
void reexec_without_strict_string_checks()
{
    const char* options = getenv("ASAN_OPTIONS");
    if (!options)
        return;
    std::string changed = options;
    const std::string strict = "strict_string_checks=1";
    const size_t at = changed.find(strict);
    if (at == std::string::npos)
        return;
    changed.replace(at, strict.size(), "strict_string_checks=0");
    // The current argument list is read back from /proc, where each argument ends in a NUL.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The changed variable must be set before exec so the new image inherits it. The flushes keep
    // buffered output that exec would otherwise discard.
    setenv("ASAN_OPTIONS", changed.c_str(), 1);
    fflush(stdout);
    fflush(stderr);
    execv("/proc/self/exe", argv.data());
    // execv returns only on failure.
    must(false, "exec");
}

// Builds a temporary home with a .config directory. It then makes root's passwd entry point there
// and forces passwd lookups to use files, by bind-mounting rewritten copies over the two /etc
// files inside a new mount namespace.
PrivateHome::PrivateHome()
{
    must(dir_.ok(), "mkdtemp");
    home_ = dir_.file("home");
    must(mkdir(home_.c_str(), 0755) == 0, "mkdir home");
    must(mkdir((home_ + "/.config").c_str(), 0755) == 0, "mkdir .config");

    std::ifstream in("/etc/passwd");
    // The new root line comes first and the existing root entries are dropped, so lookups of root
    // find the private home.
    std::string line, passwd = "root:x:0:0:root:" + home_ + ":/bin/sh\n";
    while (std::getline(in, line))
        if (line.compare(0, 5, "root:") != 0)
            passwd += line + "\n";
    write_file(dir_.file("passwd"), passwd);
    std::ifstream ns("/etc/nsswitch.conf");
    std::string conf;
    while (std::getline(ns, line))
        if (line.compare(0, 7, "passwd:") != 0)
            conf += line + "\n";
    // Any existing passwd: line is removed and replaced by "passwd: files", so the bind-mounted
    // passwd file is the one that is consulted.
    write_file(dir_.file("nsswitch.conf"), conf + "passwd: files\n");

    must(unshare(CLONE_NEWNS) == 0, "unshare");
    // Making every mount private keeps the bind mounts below from propagating outside this
    // namespace.
    must(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "private mounts");
    must(mount((dir_.file("passwd")).c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0,
         "bind passwd");
    must(
        mount((dir_.file("nsswitch.conf")).c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr)
            == 0,
        "bind nsswitch.conf");
}

PrivateHome::~PrivateHome()
{
    // Only the bind mounts are undone; the process stays in its own mount namespace.
    umount("/etc/passwd");
    umount("/etc/nsswitch.conf");
}

namespace {
// The poller lists no printer and scans again only after 61 ticks of 2 s,
// so the lists a test sends are the only ones the window sees.
UInterface* start_interface()
{
    // The fixture is static, so it is started once and lasts for the whole program, across every
    // Interface built.
    static CupsdFixture cups;
    static const bool started = cups.startDead();
    must(started, "no closed port for the scheduler");
    register_record_metatypes();
    // 61 ticks of 2 s gives 122 s before a second scan, which is longer than any test waits.
    StatusReader::setTiming(2000000, 61);
    gUInterface = new UInterface(nullptr);
    return gUInterface;
}
}  // namespace

// Waits up to 10 s for the poller's first list, then clears the recording so that each test sees
// only its own results.
Interface::Interface()
    : iface(start_interface()),
      toWorker(iface, &UInterface::cmdToWorker),
      results(iface, &UInterface::cmdResult)
{
    EXPECT_TRUE(results.count() > 0 || results.wait(10000)) << "no first list from the poller";
    results.clear();
}

Interface::~Interface()
{
    // Deleting and nulling the global lets the next Interface build a fresh one.
    delete gUInterface;
    gUInterface = nullptr;
}

QList<std::pair<int, QString>> Interface::commands()
{
    QList<std::pair<int, QString>> out;
    // Each recorded cmdToWorker emission becomes a (command, name) pair, kept in the order it was
    // sent.
    for (const QList<QVariant>& args : toWorker)
        out.append({args.at(0).toInt(), args.at(1).toString()});
    return out;
}

QStringList Interface::command5s()
{
    QStringList names;
    for (const auto& c : commands())
        if (c.first == CmdCurrentPrinter)
            names.append(c.second);
    return names;
}

void Interface::sendList(const QList<PrinterInfo_struct>& list)
{
    // The signal is emitted as if the worker had answered, so the window handles the list exactly
    // as it would a polled one.
    sendResult(CmdPrinterList, 0, QVariant::fromValue(list));
}

void Interface::sendResult(int cmd, int result, const QVariant& data)
{
    emit iface->cmdResult(cmd, result, data);
}

std::unique_ptr<MainWindow> Interface::newWindow()
{
    // The recording is cleared first so the wait only counts the answer to this window's own list
    // request. Both recordings are cleared afterwards, so a test starts with nothing recorded.
    results.clear();
    auto w = std::make_unique<MainWindow>(nullptr, 1 << 30);
    EXPECT_TRUE(results.count() > 0 || results.wait(10000)) << "no answer to CmdPrinterList";
    results.clear();
    toWorker.clear();
    return w;
}

PrinterInfo_struct record(const Printer& p)
{
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    copy_name(info.printer.name, sizeof(info.printer.name), p.name);
    copy_name(info.printer.makeAndModel, sizeof(info.printer.makeAndModel), "Marlix LP2200");
    copy_name(info.printer.deviceUri, sizeof(info.printer.deviceUri), p.uri);
    info.printer.isConnected = p.connected;
    info.printer.isDefault = p.isDefault;
    info.printer.status = p.status;
    info.printer.tonerLevel = p.toner;
    info.printer.drumLevel = p.drum;
    // A frame field of -2 takes the printer's own value. With status -1 and frameStatus -2,
    // PrinterStatus becomes 255; with frameStatus 249 it is 249.
    info.status.PrinterStatus
        = p.frameStatus == -2 ? (p.status < 0 ? 255 : p.status) : p.frameStatus;
    info.status.TonelStatusLevelK = p.frameToner == -2 ? p.toner : p.frameToner;
    info.status.drum = p.drum;
    return info;
}

QList<PrinterInfo_struct> records(std::initializer_list<Printer> printers)
{
    QList<PrinterInfo_struct> list;
    for (const Printer& p : printers)
        list.append(record(p));
    return list;
}

QTableWidget* table(MainWindow* w)
{
    return w->findChild<QTableWidget*>(QStringLiteral("tableWidget_printers"));
}

QLabel* statusImage(MainWindow* w)
{
    return w->findChild<QLabel*>(QStringLiteral("label_status_image"));
}

QLabel* statusText(MainWindow* w)
{
    return w->findChild<QLabel*>(QStringLiteral("label_status_string"));
}

QStringList column(MainWindow* w, int c)
{
    QStringList texts;
    QTableWidget* t = table(w);
    for (int r = 0; r < t->rowCount(); ++r)
        texts.append(t->item(r, c) ? t->item(r, c)->text() : QStringLiteral("<none>"));
    return texts;
}

QStringList selectedNames(MainWindow* w)
{
    QStringList names;
    QTableWidget* t = table(w);
    for (QTableWidgetItem* item : t->selectedItems())
        if (item->column() == 1)
            names.append(item->text());
    return names;
}

}  // namespace lume_test
