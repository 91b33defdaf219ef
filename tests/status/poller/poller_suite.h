// The real peers of the status thread tests, started once per program:
// a private scheduler with supported and unsupported queues, an SNMP agent
// that answers with a status block, one whose device id has no "STS:", and
// an address where no agent answers (each query there waits for the SNMP
// time-outs, which makes a slow scan), and a simulated USB printer. The
// program runs under umockdev with a private /tmp, so the USB lock files
// are its own.
#pragma once

#include "status/device/devicemanager.h"
#include "status/poller/statusreader.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/printer_peers.h"
#include "tests/support/usb_printer_fixture.h"
#include "tests/support/wait_until.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace poller_test {

using lume_test::Clock;
using lume_test::ms_since;
using lume_test::wait_until;
using std::chrono::milliseconds;

// What the agent at 127.0.0.60 reports.
constexpr int kDecodedCode = 5;
constexpr int kDecodedToner = 80;
constexpr int kDecodedDrum = 200;  // above 127: shown as -1
// What the simulated USB printer reports.
constexpr int kUsbCode = 3;
constexpr int kUsbToner = 40;
constexpr int kUsbDrum = 90;
constexpr const char* kUsbSerial = "LUME60USB";

inline std::vector<lume_test::PeerQueue> queues()
{
    return {
        {"decoded", "socket://127.0.0.60:9100", "Marlix LP2200"},
        {"nosts", "socket://127.0.0.61:9100", "Marlix LP2200"},
        {"silent", "socket://127.0.0.62:9100", "Marlix LP2200"},
        {"usbq", "usb://Marlix/LP2200?serial=LUME60USB", "Marlix LP2200"},
        {"other", "socket://127.0.0.60:9100", "Acme Inkblaster 9"},
    };
}

inline std::vector<lume_test::PeerAgent> agents()
{
    const PRINTER_STATUS block = lume_test::status_block(kDecodedCode, kDecodedToner, kDecodedDrum);
    return {
        {"127.0.0.60", lume_test::device_id_with_status(block, "LP2200")},
        {"127.0.0.61", "MFG:Marlix;CMD:PJL,KHPL;MDL:LP2200;CLS:PRINTER;"},
    };
}

// Printers whose agent never answers, on the agents' port too.
inline std::vector<std::string> silent_hosts()
{
    return {"127.0.0.62", "127.0.0.63"};
}

// True when every field of the parsed status is -1: nobody has asked yet.
inline bool all_unknown(const PrinterStatus_struct& s)
{
    const int32_t* f = &s.PrinterStatus;
    for (size_t i = 0; i < sizeof(s) / sizeof(int32_t); ++i)
        if (f[i] != -1)
            return false;
    return true;
}

class PollerPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        net_test::ensure_app_and_log();
        bed = new lume_test::UsbPrinterBed;
        ASSERT_TRUE(bed->ok()) << bed->lastError();
        lume_test::UsbPrinterSpec spec;
        spec.serial = kUsbSerial;
        spec.deviceId = lume_test::usb_device_id_text(
            lume_test::usb_status_block(kUsbCode, kUsbToner, kUsbDrum));
        usbPrinter = bed->add(spec);
        ASSERT_GE(usbPrinter, 0) << bed->lastError();
        peers = new lume_test::PrinterPeers;
        ASSERT_TRUE(peers->start(queues(), agents(), silent_hosts())) << peers->lastError();
    }
    static void TearDownTestSuite()
    {
        delete peers;
        peers = nullptr;
        delete bed;
        bed = nullptr;
    }
    void SetUp() override { ASSERT_NE(nullptr, peers); }
    // Every test leaves the default timing and devices behind.
    void TearDown() override
    {
        StatusReader::setTiming(3000000, 6);
        DeviceManager::setFactory(nullptr);
    }

    static inline lume_test::PrinterPeers* peers = nullptr;
    static inline lume_test::UsbPrinterBed* bed = nullptr;
    static inline int usbPrinter = -1;
};

}  // namespace poller_test
