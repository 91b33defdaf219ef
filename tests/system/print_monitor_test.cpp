// Where the two programs meet: a job printed through the private scheduler
// to a USB queue of a supported model runs through rastertokhpl (the PPD's
// filter, installed in the scheduler's filter folder) into a back end that
// keeps the stream and holds the job. While the job runs the status poller
// reports the printer busy printing (250) without a USB request; once it is
// done the poller reads the device again.
#include "status/poller/watcher.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/cupsd_fixture.h"
#include "tests/support/filter_raster.h"
#include "tests/support/filter_stream.h"
#include "tests/support/private_tmp.h"
#include "tests/support/usb_printer_fixture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The USB lock files live in /tmp.
static const bool private_tmp = lume_test::registerPrivateTmp();

namespace {

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_all(const std::string& path, const std::string& text, mode_t mode)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    return chmod(path.c_str(), mode) == 0;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The scheduler's filter folder becomes a folder of its own that holds
// links to the system's filters and a copy of rastertokhpl.
bool install_filter(const std::string& serverbin, std::string* why)
{
    const std::string dir = serverbin + "/filter";
    std::error_code ec;
    fs::remove(dir, ec);  // the link to the system's folder
    if (!fs::create_directory(dir, ec)) {
        *why = "cannot make " + dir;
        return false;
    }
    chmod(dir.c_str(), 0755);
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter", ec))
        fs::create_symlink(entry.path(), dir + "/" + entry.path().filename().string(), ec);
    const std::string target = dir + "/rastertokhpl";
    if (!fs::copy_file(RASTERTOKHPL_EXE, target, ec) || chmod(target.c_str(), 0755) != 0) {
        *why = "cannot copy the filter: " + ec.message();
        return false;
    }
    return true;
}

// A USB back end that keeps the stream of each job in jobs/stream-<id> and
// holds the job while jobs/hold exists. Mode 0700: it runs as root.
bool install_keeping_backend(const std::string& dir)
{
    const std::string script
        = "#!/bin/sh\n"
          "if [ $# -eq 0 ]; then\n"
          "  echo 'direct usb://Marlix/LP2200 \"Marlix LP2200\" \"Marlix LP2200\" "
          "\"MFG:Marlix;MDL:LP2200;\" \"\"'\n"
          "  exit 0\n"
          "fi\n"
          "out="
        + dir
        + "/jobs/stream-$1\n"
          "if [ $# -ge 6 ]; then cat \"$6\" > \"$out.part\"; "
          "else cat > \"$out.part\"; fi\n"
          "mv \"$out.part\" \"$out\"\n"
          "while [ -e "
        + dir
        + "/jobs/hold ]; do sleep 0.2; done\n"
          "exit 0\n";
    return write_all(dir + "/serverbin/backend/usb", script, 0700);
}

bool wait_for_file(const std::string& path, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// One scan of the poller, run by the test itself.
class ScanWatcher : public Watcher {
public:
    void scan()
    {
        tick = 0;
        poll();
    }
    PrinterInfo_struct entry(const char* name)
    {
        QList<PrinterInfo_struct> list;
        get_printerinfo_list(list);
        for (const PrinterInfo_struct& info : list)
            if (strcmp(info.printer.name, name) == 0)
                return info;
        ADD_FAILURE() << "no entry for " << name;
        return PrinterInfo_struct {};
    }
};

}  // namespace

TEST(PrintAndMonitor, JobThroughTheFilterShowsTheUsbPrinterBusyPrinting)
{
    net_test::ensure_app_and_log();
    lume_test::UsbPrinterBed bed;
    ASSERT_TRUE(bed.ok()) << bed.lastError();
    lume_test::UsbPrinterSpec spec;
    spec.serial = "LUME68USB";
    spec.deviceId = lume_test::usb_device_id_text(lume_test::usb_status_block(0, 70, 90));
    const int printer = bed.add(spec);
    ASSERT_GE(printer, 0) << bed.lastError();

    lume_test::CupsdFixture cupsd;
    ASSERT_TRUE(cupsd.start()) << cupsd.lastError();
    std::string why;
    ASSERT_TRUE(install_filter(cupsd.dir() + "/serverbin", &why)) << why;
    ASSERT_TRUE(install_keeping_backend(cupsd.dir()));
    chmod((cupsd.dir() + "/jobs").c_str(), 0755);

    // The sample PPD, naming a supported model.
    std::string ppd = read_all(std::string(LUME_SOURCE_DIR) + "/filter/ppd/marlix-khpl.ppd");
    ASSERT_FALSE(ppd.empty());
    ppd = replace_all(ppd, "Marlix KHPL Laser, rastertokhpl", "Marlix LP2200");
    ppd = replace_all(ppd, "Marlix KHPL Laser", "Marlix LP2200");
    const std::string ppdPath = cupsd.dir() + "/etc/khpl.ppd";
    ASSERT_TRUE(write_all(ppdPath, ppd, 0644));
    std::string out;
    ASSERT_EQ(0,
              cupsd.run({"lpadmin", "-p", "khpl", "-E", "-v",
                         "usb://Marlix/LP2200?serial=LUME68USB", "-P", ppdPath},
                        &out))
        << out;

    // Two A4 pages at 600 dpi.
    const std::string raster = cupsd.dir() + "/jobs/document.ras";
    test_raster_page page;
    page.width = 4760;
    page.height = 7016;
    page.pixel = raster_patterns::text;
    ASSERT_TRUE(write_test_raster_file(raster, {page, page}));
    chmod(raster.c_str(), 0644);

    const std::string hold = cupsd.dir() + "/jobs/hold";
    ASSERT_TRUE(write_all(hold, "", 0644));
    ASSERT_EQ(0, cupsd.run({"lp", "-d", "khpl", "-t", "report", raster}, &out)) << out;
    // "request id is khpl-1 (1 file(s))"
    const std::string stream = cupsd.dir() + "/jobs/stream-1";
    ASSERT_TRUE(wait_for_file(stream, 120)) << cupsd.errorLog();
    ASSERT_EQ(4, cupsd.printerState("khpl"));

    filter_stream::parsed_stream parsed;
    std::string err;
    ASSERT_TRUE(filter_stream::parse_printer_stream(read_all(stream), parsed, &err)) << err;
    EXPECT_EQ(2u, parsed.pages.size());
    EXPECT_EQ("report", parsed.header.doc);

    ScanWatcher watcher;
    bed.clearRequests();
    watcher.scan();
    PrinterInfo_struct busy = watcher.entry("khpl");
    EXPECT_EQ(250, busy.printer.status);
    EXPECT_EQ(-1, busy.printer.tonerLevel);
    EXPECT_EQ(250, busy.status.PrinterStatus);
    EXPECT_TRUE(bed.requests(printer).empty()) << "the device was touched while printing";

    // The job ends; the next scan reads the device.
    unlink(hold.c_str());
    ASSERT_TRUE(cupsd.waitForState("khpl", 3, 30000));
    watcher.scan();
    PrinterInfo_struct ready = watcher.entry("khpl");
    EXPECT_EQ(0, ready.printer.status);
    EXPECT_EQ(70, ready.printer.tonerLevel);
    EXPECT_EQ(90, ready.printer.drumLevel);
    EXPECT_GT(bed.count(printer, lume_test::UsbRequest::Control), 0);
}
