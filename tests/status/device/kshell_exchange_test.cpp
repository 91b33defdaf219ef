// The command shell's exchange against a scripted device, for what real
// peers do not produce on demand: writes that send nothing or part of the
// request, device types without an exchange, and the device preparation.
#include "status/device/kshell.h"
#include "tests/support/recording_clock.h"
#include "tests/support/scripted_device.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

const std::string magic("\x4D\x3C\x2B\x1A", 4);

std::string good_reply(int status)
{
    return magic + std::string("\x00\x00\x00\x00\x13\x01", 6) + char(status);
}

}  // namespace

TEST(KShellExchangeTest, ShortWritesFailOnTheNetworkAndAreReadOnUsb)
{
    struct Case {
        const char* name;
        int type;
        std::deque<int> writes;
        std::deque<ScriptedDevice::Read> reads;
        int result;
        size_t writeCalls;
        size_t readCalls;
    };
    const std::deque<ScriptedDevice::Read> good = {{11, good_reply(0x2A)}};
    // SET 263/1: a 12-byte request whose own header would pass for a reply.
    const Case cases[] = {
        {"network, nothing sent", 2, {0}, good, -1, 1, 0},
        {"network, part sent", 2, {5}, good, -1, 1, 0},
        {"network, failed write tried again", 2, {-1, 12}, good, 0x2A, 2, 1},
        {"network, both writes fail", 2, {-1, -1}, good, -1, 2, 0},
        {"USB, the reads follow a write that sent nothing", 1, {0}, good, 0x2A, 1, 1},
        {"USB, the reads follow a write that sent part", 1, {11}, good, 0x2A, 1, 1},
        {"USB, the reads follow a failed write", 1, {-9}, good, 0x2A, 1, 1},
        // Without a reply the request is not read back as one.
        {"USB, part sent and no reply", 1, {11, 11}, {}, -1, 2, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice device(c.type);
        device.writeResults = c.writes;
        device.deviceIdResult = 0;  // the preparation reads nothing
        device.reads = c.reads;
        RecordingClock clock;
        KShell shell(nullptr, &clock);
        shell.device = &device;
        char value = 0x05;
        EXPECT_EQ(c.result, shell.set_263_1(&value));
        EXPECT_EQ(c.writeCalls, device.written.size());
        EXPECT_EQ(c.readCalls, device.readLengths.size());
    }
}

TEST(KShellExchangeTest, ReplyBufferIsClearedBeforeTheExchange)
{
    ScriptedDevice device(2);
    device.writeResults = {-1, -1};
    KShell shell(nullptr);
    shell.device = &device;
    std::string request = magic + std::string("\x06\x01\x03\x00\x13\x01\x08", 7);
    std::string reply = good_reply(7) + "Z";  // a stale reply from an earlier exchange
    EXPECT_EQ(-1, shell.writeThenRead(&request[0], 11, &reply[0], 12));
    EXPECT_EQ(std::string(12, '\0'), reply);
    EXPECT_EQ(2u, device.written.size());
    EXPECT_EQ(request, device.written[0]);
}

TEST(KShellExchangeTest, DevicePreparationByType)
{
    EXPECT_EQ(-1, device_init(nullptr));
    struct Case {
        int type;
        int deviceIdResult;
        int result;
        std::vector<int> deviceIdLengths;
        std::vector<int> readLengths;
    };
    const Case cases[] = {
        {0, 0, -1, {}, {}},
        {2, -1, 0, {}, {}},
        {1, 0, 0, {1460}, {}},
        {1, -1, 0, {1460}, {1460}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ScriptedDevice device(c.type);
        device.deviceIdResult = c.deviceIdResult;
        EXPECT_EQ(c.result, device_init(&device));
        EXPECT_EQ(c.deviceIdLengths, device.deviceIdLengths);
        EXPECT_EQ(c.readLengths, device.readLengths);
    }
}

TEST(KShellExchangeTest, DeviceOfTypeZeroIsNeverWritten)
{
    ScriptedDevice device(0);
    KShell shell(nullptr);
    shell.device = &device;
    char value = 0;
    EXPECT_EQ(-1, shell.get_263_0(&value));
    EXPECT_TRUE(device.written.empty());
}
