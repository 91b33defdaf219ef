// UsbApi against simulated printers under the real libusb.
#include "status/device/usbapi.h"
#include "tests/support/private_tmp.h"
#include "tests/support/usb_printer_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using lume_test::UsbPrinterBed;
using lume_test::UsbPrinterSpec;
using lume_test::UsbRequest;

namespace {
const bool privateTmp = lume_test::registerPrivateTmp();
}  // namespace

TEST(UsbApiSmoke, OpensBySerialAndReadsTheDeviceId)
{
    UsbPrinterBed bed;
    ASSERT_TRUE(bed.ok()) << bed.lastError();
    UsbPrinterSpec spec;
    spec.serial = "LU12ABCD7777";
    int printer = bed.add(spec);
    ASSERT_GE(printer, 0) << bed.lastError();

    UsbApi api;
    ASSERT_EQ(api.init(), 0);
    ASSERT_EQ(api.open(-1, -1, "LU12ABCD7777"), 0);
    char buffer[1024] = {};
    EXPECT_EQ(api.getDeviceId(buffer, sizeof(buffer)), 0);
    EXPECT_NE(strstr(buffer, "STS:"), nullptr) << buffer;
    int address = 0, bus = 0;
    api.getDeviceAddress(&address, &bus);
    EXPECT_EQ(address, 2);
    EXPECT_EQ(bus, 1);
    api.close();
    api.exit();
    EXPECT_EQ(bed.count(printer, UsbRequest::Open), 1);
}
