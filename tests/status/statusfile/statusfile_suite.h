// The real peers of the status-file thread tests, started once per
// program: a private scheduler with two queues on one network device, a
// simulated USB printer, a USB queue whose printer is absent (a quick
// failure) and an unsupported queue. Tests that need a slow query add the
// queue "silent", a network printer where no agent answers (each query
// waits for the SNMP time-outs, about 6 s). The program runs under umockdev with a private /tmp, so
// the status file, its lock and the USB lock files are its own. The threads' second is shortened to
// 20 ms.
#pragma once

#include "status/records/status_codes.h"
#include "status/store/statusmanager.h"
#include "status/statusfile/statusfile_timing.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/printer_peers.h"
#include "tests/support/usb_printer_fixture.h"
#include "tests/support/syscall_state.h"
#include "tests/support/wait_until.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/syscall.h>
#include <functional>

namespace statusfile_test {

using lume_test::Clock;
using lume_test::ms_since;
using lume_test::wait_until;
using std::chrono::milliseconds;

constexpr int kNetCode = 5;  // what the agent at 127.0.0.80 reports
constexpr int kNetToner = 80;
constexpr int kUsbCode = 3;  // what the simulated USB printer reports
constexpr int kUsbToner = 40;
constexpr const char* kUsbSerial = "LUME80USB";
constexpr const char* kSharedUri = "socket://127.0.0.80:9100";

inline std::vector<lume_test::PeerQueue> queues()
{
    return {
        {"shared1", kSharedUri, "Marlix LP2200"},
        {"shared2", kSharedUri, "Marlix LM6550NW"},
        {"gone", "usb://Marlix/LP2200?serial=LUME80GONE", "Marlix LP2200"},
        {"usbq", "usb://Marlix/LP2200?serial=LUME80USB", "Marlix LP2200"},
        {"other", kSharedUri, "Acme Inkblaster 9"},
    };
}

constexpr const char* kSilentUri = "socket://127.0.0.81:9100";
constexpr int kSlowQueryBoundMs = 9000;  // one slow query and some margin

// Where a StatusWatcher takes its list from (CUPS, or the status file)
// for the length of a scope.
struct ListSource {
    explicit ListSource(bool fromCups) { use_status_thread = fromCups; }
    ~ListSource() { use_status_thread = true; }
};

// The info stored for a printer, or false.
inline bool stored_info(const char* name, PrinterInfo_struct* info)
{
    return StatusManager().getPrinterInfoFromFile(name, info) == 0;
}

// Until a thread of that class is waiting for a printer's SNMP answer (the
// query's select); the silent printer never gives one.
inline bool wait_until_waiting_for_snmp(const char* threadClass)
{
    return lume_test::wait_named_thread_blocked_in(threadClass, SYS_pselect6, milliseconds(10000));
}

class StatusFilePeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        net_test::ensure_app_and_log();
        status_second_us = 20000;
        bed = new lume_test::UsbPrinterBed;
        ASSERT_TRUE(bed->ok()) << bed->lastError();
        lume_test::UsbPrinterSpec spec;
        spec.serial = kUsbSerial;
        spec.deviceId
            = lume_test::usb_device_id_text(lume_test::usb_status_block(kUsbCode, kUsbToner, 90));
        ASSERT_GE(bed->add(spec), 0) << bed->lastError();
        peers = new lume_test::PrinterPeers;
        const PRINTER_STATUS block = lume_test::status_block(kNetCode, kNetToner, 60);
        // 127.0.0.81, the silent queue's printer, gets an agent that never
        // answers.
        ASSERT_TRUE(peers->start(
            queues(), {{"127.0.0.80", lume_test::device_id_with_status(block, "LP2200")}},
            {"127.0.0.81"}))
            << peers->lastError();
    }
    static void TearDownTestSuite()
    {
        delete peers;
        peers = nullptr;
        delete bed;
        bed = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(nullptr, peers);
        StatusManager().clearFile();
    }

    // Adds the queue "silent" for the length of a scope.
    struct SilentQueue {
        SilentQueue() { ok = peers->cupsd().addQueue("silent", kSilentUri, "Marlix LP2200"); }
        ~SilentQueue() { peers->cupsd().removeQueue("silent"); }
        bool ok = false;
    };

    static inline lume_test::PrinterPeers* peers = nullptr;
    static inline lume_test::UsbPrinterBed* bed = nullptr;
};

}  // namespace statusfile_test
