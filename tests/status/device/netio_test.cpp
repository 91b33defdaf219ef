// The network device without SNMP: URI resolution and the TCP path
// against scripted loopback peers on port 9100.
#include "status/device/netio.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/tcp_peer_fixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using lume_test::LogMark;

namespace {

// Exposes the resolved form for checks.
class ProbeNetIO : public NetIO {
public:
    // The default read wait is 30 s; the tests that need a short reply timeout pass a smaller
    // value.
    explicit ProbeNetIO(int readWaitMs = 30000) : NetIO(readWaitMs) { }
    using NetIO::address;
    using NetIO::socketUri;
};

// Letters A to Z repeated, so a piece read out of order shows. For example, pattern(28) is A to Z
// followed by "AB".
std::string pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char('A' + i % 26);
    return s;
}

}  // namespace

TEST(NetIOResolveTest, TurnsDeviceUrisIntoOneAddress)
{
    net_test::ensure_app_and_log();
    struct Case {
        const char* uri;
        int result;
        const char* socketUri;
        const char* connectTo;
    };
    const Case cases[] = {
        {"socket://127.0.0.40:9100", 0, "socket://127.0.0.40", "127.0.0.40"},
        {"lpd://127.0.0.41/queue", 0, "socket://127.0.0.41", "127.0.0.41"},
        // IPP goes through the CUPS resolver, which answers lpd:// and IPv4.
        {"ipp://127.0.0.42:631/ipp/print", 0, "socket://127.0.0.42", "127.0.0.42"},
        {"ipps://127.0.0.43/ipp/print", 0, "socket://127.0.0.43", "127.0.0.43"},
        {"socket://[::1]:9100", 0, "socket://[::1]", "::1"},
        {"socket://[FE80::1%25lo]:9100", 0, "socket://[fe80::1%lo]", "fe80::1%lo"},
        // The resolver has no IPv4 address for an IPv6 literal: no host.
        {"ipp://[::1]:631/ipp/print", -1, "", ""},
        {"socket://localhost:9100", 0, "socket://127.0.0.1", "127.0.0.1"},
        // A name that does not resolve still counts as resolved, without address.
        {"socket://no-such-printer.invalid:9100", 0, "socket://", ""},
        {"", -1, "", ""},
        {"no uri at all", -1, "", ""},
    };
    // A fresh object per case, so no earlier case's resolution carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ProbeNetIO io;
        EXPECT_EQ(c.result, io.resolveUrl(c.uri));
        // The socket form keeps only the host, drops port and path, and lowercases an IPv6
        // literal. The %25 escape comes out as a plain % before the zone.
        EXPECT_EQ(QString(c.socketUri), io.socketUri);
        EXPECT_STREQ(c.connectTo, io.getConnectTo());
    }
    ProbeNetIO io;
    // A null URI is refused like an empty one.
    EXPECT_EQ(-1, io.resolveUrl(nullptr));
}

TEST(NetIOResolveTest, UnresolvableDnssdServiceFallsBackToItsOwnUri)
{
    net_test::ensure_app_and_log();
    struct Case {
        const char* uri;
        int result;
        const char* socketUri;
    };
    const Case cases[] = {
        // The service name stands in as host name, which finds nothing.
        {"dnssd://Nowhere._ipp._tcp.local./?uuid=1", 0, "socket://"},
        // A service name with a space is no host name at all.
        {"dnssd://Nowhere%20Printer._ipp._tcp.local./?uuid=1", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ProbeNetIO io;
        EXPECT_EQ(c.result, io.resolveUrl(c.uri));
        EXPECT_EQ(QString(c.socketUri), io.socketUri);
        // Neither case produces an address, whatever the result code.
        EXPECT_TRUE(io.address.isNull());
    }
}

TEST(NetIOResolveTest, ConnectionTextLivesUntilTheNextResolution)
{
    net_test::ensure_app_and_log();
    ProbeNetIO io;
    Printer_struct printer = net_test::printer_for("socket://127.0.0.44:9100");
    // A pointer into the object's own storage, checked after other calls below.
    const char* text = io.getPrinterConnectTo(&printer);
    // Other work on the object leaves the text in place.
    char buffer[16];
    // A read on a device that was never opened fails, but leaves the connect text alone.
    EXPECT_EQ(-1, io.read(buffer, sizeof(buffer)));
    // Resolving the same printer again keeps both the text and the pointer.
    EXPECT_EQ(0, io.resolvePrinterUrl(&printer));
    EXPECT_STREQ("127.0.0.44", text);
    EXPECT_EQ(text, io.getConnectTo());
}

TEST(NetIOResolveTest, FailedResolutionForgetsThePreviousPrinter)
{
    net_test::ensure_app_and_log();
    ProbeNetIO io;
    ASSERT_EQ(0, io.resolveUrl("socket://127.0.0.45:9100"));
    // Run twice, so a failure that follows a failure also leaves the object empty.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(-1, io.resolveUrl("not a uri"));
        EXPECT_STREQ("", io.getConnectTo());
        EXPECT_TRUE(io.address.isNull());
    }
    Printer_struct printer = net_test::printer_for("not a uri");
    // The same failure through the printer-record calls: no open, no text, not connected.
    EXPECT_EQ(-1, io.openPrinter(&printer, 9100));
    EXPECT_STREQ("", io.getPrinterConnectTo(&printer));
    EXPECT_FALSE(io.isPrinterConnected(&printer));
}

TEST(NetIOResolveTest, LinkLocalAddressesAreRefused)
{
    net_test::ensure_app_and_log();
    for (const char* uri : {"socket://[fe80::1%25lo]:9100", "socket://[FE80::2%25lo]:9100"}) {
        SCOPED_TRACE(uri);
        NetIO io;
        // Resolution accepts the link-local address; refusal comes later, when the device is used.
        ASSERT_EQ(0, io.resolveUrl(uri));
        LogMark mark;
        char buffer[1024];
        EXPECT_EQ(-1, io.getDeviceId(buffer, sizeof(buffer)));
        EXPECT_FALSE(io.isConnected());
        EXPECT_EQ(-1, io.open(9100));
        // The log since the mark holds exactly this one line, although both getDeviceId and open
        // failed.
        EXPECT_EQ("can not support fe80 address\n", mark.since());
        EXPECT_EQ(-1, io.close());  // no socket was ever made
    }
}

TEST(NetIOTcpTest, ExchangesExactLengthsWithThePeer)
{
    net_test::ensure_app_and_log();
    const std::string reply = pattern(100);
    TcpPeer peer;
    std::string why;
    // The peer takes 4 bytes, then sends 40, pauses 100 ms and sends the other 60.
    ASSERT_TRUE(peer.start("127.0.0.50", 9100,
                           {TcpPeer::receive(4), TcpPeer::send(reply.substr(0, 40)),
                            TcpPeer::pause(100), TcpPeer::send(reply.substr(40))},
                           &why))
        << why;
    NetIO io;
    Printer_struct printer = net_test::printer_for("socket://127.0.0.50:9100");
    ASSERT_EQ(0, io.openPrinter(&printer, 9100));
    char ping[] = "ping";
    EXPECT_EQ(4, io.write(ping, 4));
    // The answer comes in two pieces; read waits for all of it.
    std::vector<char> buffer(100);
    EXPECT_EQ(100, io.read(buffer.data(), 100));
    EXPECT_EQ(reply, std::string(buffer.data(), buffer.size()));
    EXPECT_EQ("ping", peer.received());

    char more[] = "bulk";
    EXPECT_EQ(4, io.write_bulk(more, 4));
    // 8 bytes are "ping" and "bulk" together. write_bulk may return before the peer has them, so
    // the test waits.
    EXPECT_TRUE(peer.waitForReceived(8, std::chrono::seconds(5)));
    EXPECT_EQ("pingbulk", peer.received());

    EXPECT_EQ(0, io.close());
    // A second close on a closed device still returns 0; reads and writes after it fail.
    EXPECT_EQ(0, io.close());
    EXPECT_EQ(-1, io.write(ping, 4));
    EXPECT_EQ(-1, io.read(buffer.data(), 1));
}

TEST(NetIOTcpTest, ShortReplyFailsAndKeepsWhatArrived)
{
    net_test::ensure_app_and_log();
    const std::string reply = pattern(60);
    struct Case {
        const char* name;
        const char* host;
        bool peerCloses;
    };
    // Each case has its own loopback address, so both peers can listen on port 9100.
    for (const Case& c : {Case {"peer closes", "127.0.0.51", true},
                          Case {"peer falls silent", "127.0.0.52", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<TcpPeer::Step> script = {TcpPeer::receive(1), TcpPeer::send(reply)};
        if (c.peerCloses)
            script.push_back(TcpPeer::close());
        TcpPeer peer;
        std::string why;
        ASSERT_TRUE(peer.start(c.host, 9100, script, &why)) << why;
        // A short wait stands in for the 30-second one.
        NetIO io(300);
        ASSERT_EQ(0, io.resolveUrl((std::string("socket://") + c.host).c_str()));
        ASSERT_EQ(0, io.open(9100));
        char cmd[] = "?";
        ASSERT_EQ(1, io.write(cmd, 1));
        LogMark mark;
        std::vector<char> buffer(100, 0);
        // The peer sends 60 of the 100 bytes asked for, so the read fails. The 60 bytes stay in
        // the buffer, and the log since the mark starts with the error.
        EXPECT_EQ(-1, io.read(buffer.data(), 100));
        EXPECT_EQ(reply, std::string(buffer.data(), 60));
        EXPECT_EQ(0u, mark.since().find("reading error:"));
        EXPECT_EQ(0, io.close());
    }
}

TEST(NetIOTcpTest, TricklingPeerGetsOneReadWaitInAll)
{
    net_test::ensure_app_and_log();
    // 19 of 20 bytes, one every 200 ms: waiting afresh after each byte
    // would take some 4.4 s against the 600 ms read wait.
    const std::string reply = pattern(19);
    std::vector<TcpPeer::Step> script = {TcpPeer::receive(1)};
    for (const TcpPeer::Step& step : TcpPeer::trickle(reply, 200))
        script.push_back(step);
    TcpPeer peer;
    std::string why;
    ASSERT_TRUE(peer.start("127.0.0.55", 9100, script, &why)) << why;
    const int readWaitMs = 600;
    NetIO io(readWaitMs);
    ASSERT_EQ(0, io.resolveUrl("socket://127.0.0.55"));
    ASSERT_EQ(0, io.open(9100));
    char cmd[] = "?";
    ASSERT_EQ(1, io.write(cmd, 1));

    LogMark mark;
    // One byte larger than the 20 requested and zero-filled, so the bytes that arrived end in a
    // zero when read as a C string.
    std::vector<char> buffer(21, 0);
    QElapsedTimer timer;
    timer.start();
    // 19 bytes can never fill a read of 20, so the read must fail by the timeout.
    EXPECT_EQ(-1, io.read(buffer.data(), 20));
    // The bound shows that a single read wait covers the whole call, not one wait per byte.
    EXPECT_LT(timer.elapsed(), 2 * readWaitMs);
    // What arrived stays, and it is the start of the reply.
    const std::string arrived(buffer.data());
    // At one byte per 200 ms, a 600 ms wait should see at least two bytes.
    EXPECT_GE(arrived.size(), 2u);
    EXPECT_EQ(0u, reply.find(arrived));
    EXPECT_EQ(0u, mark.since().find("reading error:"));
    EXPECT_EQ(0, io.close());
}

TEST(NetIOTcpTest, OpenFailuresAreReported)
{
    net_test::ensure_app_and_log();
    TcpPeer peer;
    std::string why;
    // An empty script: the peer just accepts, which is enough for open to succeed.
    ASSERT_TRUE(peer.start("127.0.0.53", 9100, {}, &why)) << why;
    NetIO io;
    ASSERT_EQ(0, io.resolveUrl("socket://127.0.0.53:9100"));
    ASSERT_EQ(0, io.open(9100));
    LogMark mark;
    // Opening a device that is already open is refused and logged; the first connection is kept
    // and closed below.
    EXPECT_EQ(-1, io.open(9100));
    EXPECT_EQ("device is opened\n", mark.since());
    EXPECT_EQ(0, io.close());

    // Nobody listens there: refused at once.
    NetIO nobody;
    ASSERT_EQ(0, nobody.resolveUrl("socket://127.0.0.54:9100"));
    LogMark refused;
    EXPECT_EQ(-1, nobody.open(9100));
    EXPECT_EQ("tcpsocket error code:0\ntcpsocket error:Connection refused\n", refused.since());
    // Close returns 0 after a refused connect, unlike the link-local case, which never made a
    // socket.
    EXPECT_EQ(0, nobody.close());

    // No address at all.
    NetIO unresolved;
    ASSERT_EQ(0, unresolved.resolveUrl("socket://no-such-printer.invalid:9100"));
    // The name resolved without an address, so open has nothing to connect to.
    EXPECT_EQ(-1, unresolved.open(9100));
}

TEST(NetIOTcpTest, DeviceBasics)
{
    // No application object is set up here; none of these calls does a look-up.
    NetIO io;
    EXPECT_EQ(2, io.type());
    EXPECT_EQ(53010, io.getScanInterface());
    // Closing a device that was never opened returns -1.
    EXPECT_EQ(-1, io.close());
    EXPECT_STREQ("", io.getConnectTo());
}
