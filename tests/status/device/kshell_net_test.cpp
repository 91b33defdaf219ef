// The device command shell over the network: a printer record with a
// socket:// URI, the real device manager and network device, and scripted
// loopback peers on TCP port 9100 that record the exact request bytes.
#include "status/device/devicemanager.h"
#include "status/device/kshell.h"
#include "tests/status/device/kshell_frames.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/tcp_peer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using lume_test::LogMark;
using namespace kshell_test;

namespace {

// Loopback addresses of this program (TCP 9100).
const char* const peer_a = "127.0.0.90";
// Each test uses one of these loopback addresses, so peers in different tests do not collide on
// port 9100.
const char* const peer_b = "127.0.0.91";
const char* const peer_c = "127.0.0.92";

Printer_struct printer_at(const char* host)
{
    Printer_struct p = {};
    snprintf(p.name, sizeof(p.name), "kshell-%s", host);
    snprintf(p.deviceUri, sizeof(p.deviceUri), "socket://%s:9100", host);
    return p;
}

// One shell opened on a scripted peer through the real manager.
class NetShell {
public:
    // The peer is started before any shell call, and started/why let the test assert on it first.
    // Members are destroyed in reverse order, so shell and manager go before the peer; the
    // destructor body closes the shell before that.
    NetShell(const char* host, std::vector<TcpPeer::Step> script) : printer(printer_at(host))
    {
        net_test::ensure_app_and_log();
        started = peer.start(host, 9100, std::move(script), &why);
    }
    ~NetShell() { shell.close(); }

    TcpPeer peer;
    std::string why;
    bool started = false;
    Printer_struct printer;
    DeviceManager manager;
    // Bound to this object's manager, which must be declared above it to be built first.
    KShell shell {&manager};
};

}  // namespace

TEST(KShellNetTest, SendsExactFramesAndDecodesReplies)
{
    struct Case {
        const char* name;
        std::function<int(KShell&, std::vector<char>&)> call;
        // Sized buffer the command reads from or writes into; `data` is copied in, truncated to
        // this size.
        size_t callerBytes;  // the caller's buffer, filled from `data`
        std::string data;
        std::string request;  // exactly what must reach the device
        std::string answer;   // what the device replies
        int result;
        std::string callerAfter;  // the caller's buffer after the call
    };
    const std::string block180 = pattern(180, 1);
    const std::string block104 = pattern(104, 2);
    const std::string block360 = pattern(360, 3);
    const std::string get480 = pattern(480, 4);
    const std::string get28 = pattern(28, 5);
    const std::string get64 = pattern(64, 6);
    CopySettings_struct defaults;
    copy_settings_default(&defaults);
    const std::string defaultBytes(reinterpret_cast<const char*>(defaults.bytes), 84);

    // Each case runs on its own connection. Take "SET 263/1": the literal matches frame(263, 1,
    // "\x05"). Its command and length are little-endian 16-bit fields, and the length is 3 + 1
    // payload byte = 4, giving 12 bytes. The reply's status byte 0x2A is the result. GET cases
    // copy the reply payload into the caller's buffer. The 263/4 and 263/16 cases show that only
    // part of the reply is copied. Their trailing zeros and "xxxx" bytes stay untouched.
    const std::vector<Case> cases = {
        {"SET 263/1 one byte",
         [](KShell& s, std::vector<char>& b) { return s.set_263_1(b.data()); }, 1, "\x05",
         std::string("\x4D\x3C\x2B\x1A\x07\x01\x04\x00\x13\x01\x01\x05", 12), reply(0x2A), 0x2A,
         "\x05"},
        {"GET 262/8 one byte",
         [](KShell& s, std::vector<char>& b) { return s.get_262_8(b.data()); }, 1, "\xEE",
         std::string("\x4D\x3C\x2B\x1A\x06\x01\x03\x00\x13\x01\x08", 11), reply(0, "\x77"), 0,
         "\x77"},
        {"SET 262/255 goes out as sub-code 1",
         [](KShell& s, std::vector<char>& b) { return s.kshell_cmd(262, 255, b.data(), 180); }, 180,
         block180, frame(262, 1, block180), reply(0xC8), 0xC8, block180},
        {"SET 262/17 pads 104 bytes to the block with zeros",
         [](KShell& s, std::vector<char>& b) { return s.set_262_17(b.data()); }, 104, block104,
         frame(262, 17, block104 + zeros(76)), reply(1), 1, block104},
        {"SET 261/3 with a length field above 255",
         [](KShell& s, std::vector<char>& b) { return s.set_261_3(b.data()); }, 360, block360,
         frame(261, 3, block360), reply(0xFF), 0xFF, block360},
        {"SET 263/13 without a block",
         [](KShell& s, std::vector<char>&) { return s.exec_263_13(); }, 0, "", frame(263, 13, ""),
         reply(3), 3, ""},
        {"SET 263/48 sends the byte 1",
         [](KShell& s, std::vector<char>&) { return s.set_263_48(); }, 0, "",
         frame(263, 48, "\x01"), reply(0), 0, ""},
        {"SET 263/25 sends the byte 0",
         [](KShell& s, std::vector<char>&) { return s.set_263_25(); }, 0, "",
         frame(263, 25, zeros(1)), reply(9), 9, ""},
        {"copy settings defaults in the 128-byte block",
         [](KShell& s, std::vector<char>& b) {
             // The 84-byte settings go out as the 128-byte block, padded with 44 zero bytes.
             return s.copy_set(reinterpret_cast<CopySettings_struct*>(b.data()));
         },
         84, defaultBytes, frame(265, 1, defaultBytes + zeros(44)), reply(0), 0, defaultBytes},
        {"GET 263/4 hands back the first 448 of 480 bytes",
         [](KShell& s, std::vector<char>& b) { return s.get_263_4(b.data()); }, 448 + 4, zeros(452),
         frame(263, 4, ""), reply(0, get480), 0, get480.substr(0, 448) + zeros(4)},
        {"GET 263/16 hands back 40 of 64 bytes",
         [](KShell& s, std::vector<char>& b) { return s.get_263_16(b.data()); }, 44,
         std::string(44, 'x'), frame(263, 16, ""), reply(0, get64), 0,
         get64.substr(0, 40) + "xxxx"},
        {"GET 263/66 without a caller buffer",
         [](KShell& s, std::vector<char>&) { return s.kshell_cmd(263, 66, nullptr, 28); }, 0, "",
         frame(263, 66, ""), reply(0, get28), 0, ""},
        {"copy settings read back",
         [](KShell& s, std::vector<char>& b) {
             // The reply carries a full 128-byte block, but only its first 84 bytes reach the
             // settings struct.
             return s.copy_get(reinterpret_cast<CopySettings_struct*>(b.data()));
         },
         84, zeros(84), frame(265, 0, ""), reply(0, pattern(128, 7)), 0,
         pattern(128, 7).substr(0, 84)},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer waits for exactly the request's size before answering, so a request of the
        // wrong length stalls or shows up in received().
        NetShell net(peer_a, {TcpPeer::receive(c.request.size()), TcpPeer::send(c.answer)});
        ASSERT_TRUE(net.started) << net.why;
        ASSERT_EQ(0, net.shell.open(&net.printer));
        std::vector<char> buffer(c.callerBytes, 0);
        // copy_n takes the smaller of the two sizes, so data longer than the buffer is cut.
        std::copy_n(c.data.begin(), std::min(c.data.size(), buffer.size()), buffer.begin());
        EXPECT_EQ(c.result, c.call(net.shell, buffer));
        EXPECT_EQ(0, net.shell.close());
        // Waits until the peer holds the whole request before comparing, with a 5-second limit.
        EXPECT_TRUE(net.peer.waitForReceived(c.request.size(), std::chrono::seconds(5)));
        EXPECT_EQ(c.request, net.peer.received());
        EXPECT_EQ(c.callerAfter, std::string(buffer.begin(), buffer.end()));
    }
}

TEST(KShellNetTest, CopyCommandsLogTheirResult)
{
    // 139 bytes is the 11-byte header that frame() builds plus the 128-byte copy block.
    NetShell net(peer_b, {TcpPeer::receive(139), TcpPeer::send(reply(0x11))});
    ASSERT_TRUE(net.started) << net.why;
    ASSERT_EQ(0, net.shell.open(&net.printer));
    CopySettings_struct settings;
    copy_settings_default(&settings);
    LogMark mark;
    EXPECT_EQ(0x11, net.shell.copy_set(&settings));
    // The status 0x11 is logged in decimal as 17.
    EXPECT_EQ("kshell cmd: copy set\nKShell:17\n", mark.since());
}

TEST(KShellNetTest, RefusedCommandsSendNothing)
{
    // Only the last, valid command may reach the device.
    const std::string valid = frame(262, 8, "");
    // The peer expects only the valid frame. Bytes from any refused command would come first and
    // make received() differ.
    NetShell net(peer_b, {TcpPeer::receive(valid.size()), TcpPeer::send(reply(0, "\x42"))});
    ASSERT_TRUE(net.started) << net.why;

    char block[512] = {};
    // -3 marks a shell with no device yet, before open.
    EXPECT_EQ(-3, net.shell.kshell_cmd(262, 8, block, 1)) << "before open";
    EXPECT_EQ(-3, net.shell.exec_263_13()) << "before open";
    ASSERT_EQ(0, net.shell.open(&net.printer));

    struct Case {
        int command, subCode, length, result;
    };
    // -6 means the command/sub-code pair is not in the table; 262/255 is listed, but 261/255 and
    // 262/256 are not. -1 means a length that does not fit the block. For example, 263/1 has a
    // 1-byte block, so 2 fails; 263/13 has none, so 1 fails; 265/1 with 129 exceeds its 128.
    const Case refused[] = {
        {263, 9, 1, -6},
        {264, 0, 1, -6},
        {265, 2, 1, -6},
        {262, 256, 1, -6},
        {261, 255, 1, -6},
        {-1, 0, 1, -6},
        {0, 0, 0, -6},
        // Data lengths that do not fit the block.
        {263, 1, 2, -1},
        {263, 1, -1, -1},
        {262, 8, 2, -1},
        {263, 13, 1, -1},
        {265, 1, 129, -1},
        {263, 4, 481, -1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::to_string(c.command) + "/" + std::to_string(c.subCode) + " length "
                     + std::to_string(c.length));
        EXPECT_EQ(c.result, net.shell.kshell_cmd(c.command, c.subCode, block, c.length));
    }
    // A SET needs data; a GET may pass null, as the 263/66 case above does.
    EXPECT_EQ(-1, net.shell.kshell_cmd(263, 1, nullptr, 1)) << "a SET without its data";

    EXPECT_EQ(0, net.shell.get_262_8(block));
    EXPECT_EQ(0x42, block[0]);
    EXPECT_TRUE(net.peer.waitForReceived(valid.size(), std::chrono::seconds(5)));
    // Closing and stopping the peer before reading received() ensures nothing more can arrive.
    net.shell.close();
    net.peer.stop();
    EXPECT_EQ(valid, net.peer.received());
}

TEST(KShellNetTest, NoDeviceMeansNoConnection)
{
    net_test::ensure_app_and_log();
    TcpPeer peer;
    std::string why;
    ASSERT_TRUE(peer.start(peer_c, 9100, {}, &why)) << why;
    Printer_struct printer = printer_at(peer_c);

    // A manager whose factory makes no device objects hands out none.
    DeviceManager::setFactory([](int) -> DeviceIO* { return nullptr; });
    DeviceManager manager;
    DeviceManager::setFactory(nullptr);
    // A shell without a manager also finds no device, with the same log and results.
    KShell shells[] = {KShell(&manager), KShell(nullptr)};
    for (KShell& shell : shells) {
        LogMark mark;
        EXPECT_EQ(-1, shell.open(&printer));
        EXPECT_EQ("get device fail\n", mark.since());
        EXPECT_EQ(nullptr, shell.device);
        // With no device, close fails with -1 and every command returns -3.
        EXPECT_EQ(-1, shell.close());
        char block[4] = {};
        EXPECT_EQ(-3, shell.get_262_8(block));
        EXPECT_EQ(-3, shell.set_263_11());
        EXPECT_EQ(-3, shell.copy_get(nullptr));
    }
    peer.stop();
    // The peer never saw a connection, so open gave up before connecting.
    EXPECT_FALSE(peer.accepted());
}

TEST(KShellNetTest, RepliesWithoutTheMagicAreReadAgainThenTheRequestIsSentAgain)
{
    const std::string request = frame(263, 0, "");
    // 12 bytes whose first four differ from the magic only in the last byte.
    const std::string bad = std::string("\x4D\x3C\x2B\x1B", 4) + zeros(8);  // 12 bytes, no magic
    std::vector<TcpPeer::Step> script = {TcpPeer::receive(request.size())};
    // Six wrong replies end the first attempt; the second gets a good one.
    for (int i = 0; i < 6; ++i)
        script.push_back(TcpPeer::send(bad));
    // receive counts total bytes, so this waits for the second copy of the request after the six
    // bad replies end the first attempt.
    script.push_back(TcpPeer::receive(2 * request.size()));
    script.push_back(TcpPeer::send(reply(0, "\x5A")));
    NetShell net(peer_a, script);
    ASSERT_TRUE(net.started) << net.why;
    ASSERT_EQ(0, net.shell.open(&net.printer));
    char value = 0;
    EXPECT_EQ(0, net.shell.get_263_0(&value));
    EXPECT_EQ(0x5A, value);
    // The retry resends the identical request once.
    EXPECT_EQ(request + request, net.peer.received());
}

// Six bad replies per attempt over two attempts give -1, and the caller's value is not written.
TEST(KShellNetTest, TwelveRepliesWithoutTheMagicFail)
{
    const std::string request = frame(263, 0, "");
    const std::string bad = zeros(12);
    std::vector<TcpPeer::Step> script = {TcpPeer::receive(request.size())};
    for (int i = 0; i < 6; ++i)
        script.push_back(TcpPeer::send(bad));
    script.push_back(TcpPeer::receive(2 * request.size()));
    for (int i = 0; i < 6; ++i)
        script.push_back(TcpPeer::send(bad));
    NetShell net(peer_b, script);
    ASSERT_TRUE(net.started) << net.why;
    ASSERT_EQ(0, net.shell.open(&net.printer));
    char value = 0x33;
    EXPECT_EQ(-1, net.shell.get_263_0(&value));
    EXPECT_EQ(0x33, value) << "the caller's buffer stays as it was";
    EXPECT_EQ(request + request, net.peer.received());
}

TEST(KShellNetTest, PeerThatHangsUpFailsBothAttempts)
{
    const std::string request = frame(263, 3, zeros(16));
    // The peer sends two bytes of the magic and hangs up. Only one copy of the request ever
    // arrives, since the connection is gone before the retry.
    NetShell net(peer_c,
                 {TcpPeer::receive(request.size()), TcpPeer::send("\x4D\x3C"), TcpPeer::close()});
    ASSERT_TRUE(net.started) << net.why;
    ASSERT_EQ(0, net.shell.open(&net.printer));
    char block[6] = {};
    EXPECT_EQ(-1, net.shell.set_263_3(block));
    EXPECT_EQ(request, net.peer.received());
}

TEST(KShellNetTest, OpenFailsWithoutAListener)
{
    net_test::ensure_app_and_log();
    DeviceManager manager;
    KShell shell(&manager);
    Printer_struct printer = printer_at("127.0.0.93");
    EXPECT_EQ(-1, shell.open(&printer));
    ASSERT_NE(nullptr, shell.device) << "the manager's device is kept";
    EXPECT_EQ(2, shell.device->type());
    char value = 0;
    EXPECT_EQ(-1, shell.get_263_0(&value)) << "a device that is not open fails the exchange";
}

TEST(KShellNetTest, EveryCommandOfTheTableOnOneConnection)
{
    // One entry per command, with its sub-codes, whether it is a SET, and its block size in bytes.
    struct Group {
        int command;
        std::vector<int> subCodes;
        bool set;
        int block;
    };
    const Group groups[] = {
        {261, {0}, false, 128},       {261, {1}, true, 128},
        {261, {2}, false, 360},       {261, {3}, true, 360},
        {262, {0, 16}, false, 180},   {262, {1, 17, 255}, true, 180},
        {262, {7}, false, 340},       {262, {8}, false, 1},
        {262, {32}, false, 128},      {262, {33}, true, 128},
        {262, {34}, false, 360},      {262, {35}, true, 360},
        {263, {0, 14, 17}, false, 1}, {263, {1, 11, 12, 15, 18, 25, 26, 48}, true, 1},
        {263, {2}, false, 16},        {263, {3}, true, 16},
        {263, {4, 5}, false, 480},    {263, {6, 8}, true, 32},
        {263, {7}, false, 32},        {263, {13}, true, 0},
        {263, {16}, false, 64},       {263, {66}, false, 28},
        {263, {69}, false, 40},       {265, {0}, false, 128},
        {265, {1}, true, 128},
    };
    struct Exchange {
        int command, subCode, block;
        bool set;
        std::string request, answer, block_bytes;
    };
    std::vector<Exchange> exchanges;
    std::vector<TcpPeer::Step> script;
    std::string expected;
    int n = 0;
    for (const Group& g : groups)
        for (int sub : g.subCodes) {
            // ++n seeds each block differently and numbers each exchange; n reaches 39.
            const std::string bytes = pattern(size_t(g.block), ++n);
            // 262/255 goes out on the wire as sub-code 1.
            const int sent = g.command == 262 && sub == 255 ? 1 : sub;
            // A SET sends its block and gets status n back. A GET sends no payload, and the reply
            // carries its block.
            Exchange e {g.command,
                        sub,
                        g.block,
                        g.set,
                        frame(g.command, sent, g.set ? bytes : ""),
                        g.set ? reply(n) : reply(0, bytes),
                        bytes};
            expected += e.request;
            // receive steps count total bytes on the one connection, so each waits for all
            // requests so far.
            script.push_back(TcpPeer::receive(expected.size()));
            script.push_back(TcpPeer::send(e.answer));
            exchanges.push_back(e);
        }
    // The sub-codes of the groups add up to 39 (4 for 261, 11 for 262, 22 for 263, 2 for 265).
    ASSERT_EQ(39u, exchanges.size());

    NetShell net(peer_c, script);
    ASSERT_TRUE(net.started) << net.why;
    ASSERT_EQ(0, net.shell.open(&net.printer));

    // Every sub-code the table does not list is refused before anything is sent.
    char scratch[512] = {};
    // Every unlisted pair from 260..266 × -1..256 must give -6. The final byte comparison also
    // proves none of them sent anything.
    for (int command = 260; command <= 266; ++command)
        for (int sub = -1; sub <= 256; ++sub) {
            bool listed = false;
            for (const Exchange& e : exchanges)
                listed = listed || (e.command == command && e.subCode == sub);
            if (!listed) {
                ASSERT_EQ(-6, net.shell.kshell_cmd(command, sub, scratch, 0))
                    << command << "/" << sub;
            }
        }

    int index = 0;
    for (const Exchange& e : exchanges) {
        ++index;
        SCOPED_TRACE(std::to_string(e.command) + "/" + std::to_string(e.subCode));
        std::string buffer = e.set ? e.block_bytes : std::string(size_t(e.block), '\0');
        const int rc = net.shell.kshell_cmd(e.command, e.subCode, &buffer[0], e.block);
        if (e.set) {
            // The reply status is char(n) and index equals n; with n at most 39 the mask changes
            // nothing.
            EXPECT_EQ(index & 0xFF, rc);
        } else {
            EXPECT_EQ(0, rc);
            // A GET with the full block length gets back the whole block.
            EXPECT_EQ(e.block_bytes, buffer);
        }
    }
    EXPECT_TRUE(net.peer.waitForReceived(expected.size(), std::chrono::seconds(5)));
    EXPECT_EQ(expected, net.peer.received());
}
