// The SNMP device-id query against real agents: a private snmpd on
// 127.0.0.2 and [::1] (agent A) and on 127.0.0.3 (agent B), and
// hand-written agents for what snmpd will not send. The agents of a test
// share one free port, which the test hands to the query.
#include "status/device/netio.h"
#include "status/device/snmp_port.h"
#include "status/device/snmpquery.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/snmp_udp_agent.h"
#include "tests/support/snmpd_fixture.h"
#include "tests/support/socket_address.h"
#include "tests/support/udp_port.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using lume_test::count;
using lume_test::LogMark;
using lume_test::PortStart;

namespace {

// Base64 text of 108 bytes where byte i is seed + 7 * i, wrapping in char; 108 bytes give 144
// characters without padding. Seeds 1 and 9 make the two agents' status blocks differ.
std::string status_block(char seed)
{
    QByteArray raw(108, 0);
    for (int i = 0; i < raw.size(); ++i)
        raw[i] = char(seed + i * 7);
    return raw.toBase64().toStdString();
}

// Agent A's device id and, below, agent B's; they differ in model and status block, so a value
// read back tells which agent answered.
const std::string kDeviceIdA
    = "MFG:Lume Test;CMD:PJL,KHPL;MDL:Model A;CLS:PRINTER;STS:" + status_block(1) + ";";
const std::string kDeviceIdB
    = "MFG:Lume Test;CMD:PJL,KHPL;MDL:Model B;CLS:PRINTER;STS:" + status_block(9) + ";";

// Sets the community for the scope of one test; the default otherwise.
class CommunityScope {
public:
    explicit CommunityScope(const char* value) { setenv("LUMETRAY_SNMP_COMMUNITY", value, 1); }
    ~CommunityScope() { unsetenv("LUMETRAY_SNMP_COMMUNITY"); }
};

// Exposes the resolved peer text for the IPv6 case.
class PeerNetIO : public NetIO {
public:
    using NetIO::snmpPeer;
};

// Sets the port of every query for the scope of one test.
class PortScope {
public:
    // Setting 0 clears the seam, which leaves the environment and then 161 to decide the port.
    explicit PortScope(int port) { snmp_set_port(port); }
    ~PortScope() { snmp_set_port(0); }
};

// True when this machine has an IPv6 loopback address to bind.
bool ipv6_loopback()
{
    // Binding ::1 on port 0 lets the system pick any free port, so success says only that the
    // address can be bound; the reason is not used.
    std::string why;
    return lume_test::udp_port_free("::1", 0, &why);
}

}  // namespace

// One pair of private snmpd agents serves the whole suite; the static members hold them between
// tests, and each test reaches them through the shared port set in SetUp.
class SnmpAgentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        net_test::ensure_app_and_log();
        // Cleared so that neither an inherited community nor an inherited port steers the queries;
        // tests that want them set them themselves.
        unsetenv("LUMETRAY_SNMP_COMMUNITY");
        unsetenv("LUMETRAY_SNMP_PORT");
        // Agent A listens on ::1 too only when that address can be bound; the IPv6 cases check
        // haveIpv6 and are skipped otherwise.
        haveIpv6 = ipv6_loopback();
        std::vector<std::string> hostsA = {"127.0.0.2"};
        if (haveIpv6)
            hostsA.push_back("::1");
        std::vector<std::string> hosts = hostsA;
        hosts.push_back("127.0.0.3");
        agentA = new SnmpdFixture;
        agentB = new SnmpdFixture;
        std::string why;
        // Both agents must share one port, so each try starts A and then B on the same candidate.
        // When B cannot start, A is stopped first so a later try does not find the port held by A;
        // an occupied port is reported as Taken, any other failure as Failed.
        port = lume_test::start_on_free_udp_port(
            hosts,
            [&](int p, std::string* reason) {
                if (!agentA->start(hostsA, p, kDeviceIdA, reason))
                    return agentA->portTaken() ? PortStart::Taken : PortStart::Failed;
                if (!agentB->start({"127.0.0.3"}, p, kDeviceIdB, reason)) {
                    agentA->stop();
                    return agentB->portTaken() ? PortStart::Taken : PortStart::Failed;
                }
                return PortStart::Started;
            },
            &why);
        // Port 0 means no port worked; the reason is kept so that every test of the suite skips
        // with it in SetUp.
        if (!port)
            skipReason = new std::string(why);
    }
    static void TearDownTestSuite()
    {
        delete agentA;
        delete agentB;
        delete skipReason;
        agentA = agentB = nullptr;
        skipReason = nullptr;
    }
    // Tests skip when the agents did not start; otherwise every query of the test goes to the
    // suite's port, and TearDown clears the seam so later suites get the default again.
    void SetUp() override
    {
        if (skipReason)
            GTEST_SKIP() << "no private snmpd: " << *skipReason;
        snmp_set_port(port);
    }
    void TearDown() override { snmp_set_port(0); }

    static SnmpdFixture* agentA;
    static SnmpdFixture* agentB;
    static std::string* skipReason;
    static bool haveIpv6;
    static int port;
};
SnmpdFixture* SnmpAgentTest::agentA = nullptr;
SnmpdFixture* SnmpAgentTest::agentB = nullptr;
std::string* SnmpAgentTest::skipReason = nullptr;
bool SnmpAgentTest::haveIpv6 = false;
int SnmpAgentTest::port = 0;

TEST_F(SnmpAgentTest, ReadsTheDeviceIdOverIpv4AndIpv6)
{
    struct Case {
        const char* peer;
        bool ipv6;
    };
    for (const Case& c : {Case {"127.0.0.2", false}, Case {"udp6:[::1]", true}}) {
        SCOPED_TRACE(c.peer);
        if (c.ipv6 && !haveIpv6)
            continue;
        LogMark mark;
        char buffer[1024];
        // The buffer starts full of 'x', so reading it back as a string only works if the query
        // wrote the terminator.
        memset(buffer, 'x', sizeof(buffer));
        std::string peer = c.peer;
        ASSERT_EQ(0, snmp_get_deviceid(&peer[0], buffer, sizeof(buffer)));
        EXPECT_EQ(kDeviceIdA, std::string(buffer));
        // A successful query writes nothing with the "snmp:" prefix to the log.
        EXPECT_EQ(0u, count(mark.since(), "snmp:"));
    }
    // Shown as skipped, with the IPv4 half checked above.
    if (!haveIpv6)
        GTEST_SKIP() << "no IPv6 loopback address";
}

// A child lumetray gets the port through its environment; the seam set in
// the process comes first.
TEST_F(SnmpAgentTest, PortComesFromTheEnvironmentUnlessSet)
{
    // With the seam cleared the environment decides, so the port reaches the query the way a child
    // process would get it.
    snmp_set_port(0);
    setenv("LUMETRAY_SNMP_PORT", std::to_string(port).c_str(), 1);
    char buffer[1024] = {};
    char peer[] = "127.0.0.2";
    EXPECT_EQ(0, snmp_get_deviceid(peer, buffer, sizeof(buffer)));
    EXPECT_EQ(kDeviceIdA, std::string(buffer));

    // The environment names a port where no agent listens: the port set
    // here wins.
    setenv("LUMETRAY_SNMP_PORT", std::to_string(port == 65535 ? 1 : port + 1).c_str(), 1);
    // The environment now names port + 1, or 1 when port is 65535 so the number stays a valid
    // port; the seam set here must win over it, or the query would find no agent.
    snmp_set_port(port);
    memset(buffer, 0, sizeof(buffer));
    // The synchronous form with the device-id OID follows the same port rule.
    EXPECT_EQ(0,
              snmp_get_string_sync(peer, buffer, sizeof(buffer), snmp_deviceid_oid,
                                   snmp_deviceid_oid_length));
    EXPECT_EQ(kDeviceIdA, std::string(buffer));
    unsetenv("LUMETRAY_SNMP_PORT");
}

TEST_F(SnmpAgentTest, ValueMustBeShorterThanTheBuffer)
{
    // The value is L characters long; buffers of L - 1 and L fail and L + 1 succeeds, so the value
    // needs one byte beyond its length for the terminator.
    const int L = int(kDeviceIdA.size());
    struct Case {
        int length;
        int result;
    };
    for (const Case& c : {Case {L - 1, -1}, Case {L, -1}, Case {L + 1, 0}}) {
        SCOPED_TRACE(c.length);
        // Eight spare 'x' bytes past the given length expose any write beyond it; on failure the
        // whole buffer, spare bytes included, must be unchanged.
        std::vector<char> buffer(size_t(c.length) + 8, 'x');
        char peer[] = "127.0.0.2";
        ASSERT_EQ(c.result, snmp_get_deviceid(peer, buffer.data(), c.length));
        if (c.result == 0) {
            EXPECT_EQ(kDeviceIdA, std::string(buffer.data()));
            EXPECT_EQ('\0', buffer[size_t(L)]);
        } else {
            // Nothing is copied, not even a part.
            EXPECT_EQ(std::string(buffer.size(), 'x'), std::string(buffer.data(), buffer.size()));
        }
    }
}

TEST_F(SnmpAgentTest, NoSuchObjectFailsAfterThreeAnsweredAttempts)
{
    // Under this community agent A answers the device-id request without a value, so every attempt
    // is answered and the query fails without waiting.
    CommunityScope scope(SnmpdFixture::kSystemCommunity);
    // The agent's log spans the whole suite, so only the connections added during this query are
    // counted.
    const size_t before = count(agentA->logText(), "Connection from UDP: [127.0.0.1]");
    LogMark mark;
    char buffer[1024] = "untouched";
    char peer[] = "127.0.0.2";
    EXPECT_EQ(-1, snmp_get_deviceid(peer, buffer, sizeof(buffer)));
    EXPECT_STREQ("untouched", buffer);
    // Every attempt was answered at once: no time-out, three requests.
    EXPECT_EQ(0u, count(mark.since(), "snmp:time out"));
    EXPECT_EQ(before + 3, count(agentA->logText(), "Connection from UDP: [127.0.0.1]"));
    // The community is a credential: it never reaches the log.
    const std::string whole = lume_test::LogCapture::instance().contents();
    EXPECT_EQ(std::string::npos, whole.find(SnmpdFixture::kSystemCommunity));
    EXPECT_EQ(std::string::npos, whole.find(SnmpdFixture::kCommunity));
}

TEST_F(SnmpAgentTest, SynchronousFormReadsAnyOctetStringObject)
{
    char peer[] = "127.0.0.3";
    char buffer[1024] = {};
    EXPECT_EQ(0,
              snmp_get_string_sync(peer, buffer, sizeof(buffer), snmp_deviceid_oid,
                                   snmp_deviceid_oid_length));
    EXPECT_EQ(kDeviceIdB, std::string(buffer));

    // Under this community sysDescr reads as a non-empty string, while the device-id OID gives 1
    // from the synchronous form where it gave 0 under the default community above.
    CommunityScope scope(SnmpdFixture::kSystemCommunity);
    const unsigned long sysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    memset(buffer, 0, sizeof(buffer));
    EXPECT_EQ(0, snmp_get_string_sync(peer, buffer, sizeof(buffer), sysDescr, 9));
    EXPECT_NE(0u, strlen(buffer));
    EXPECT_EQ(1,
              snmp_get_string_sync(peer, buffer, sizeof(buffer), snmp_deviceid_oid,
                                   snmp_deviceid_oid_length));
}

// Several threads query several agents at once; each must only ever see
// its own agent's answer.
TEST_F(SnmpAgentTest, ConcurrentQueriesKeepTheirOwnAnswers)
{
    struct Target {
        const char* peer;
        const std::string* expected;
    };
    // Each peer is paired with the device id its agent serves; ::1 is served by agent A.
    std::vector<Target> targets = {{"127.0.0.2", &kDeviceIdA}, {"127.0.0.3", &kDeviceIdB}};
    if (haveIpv6)
        targets.push_back({"udp6:[::1]", &kDeviceIdA});

    constexpr int kThreadsPerTarget = 3;
    constexpr int kQueries = 5;
    std::vector<std::thread> threads;
    // One failure counter per thread, indexed t * kThreadsPerTarget + k, so no two threads write
    // the same int and no lock is needed; the counters are read only after every join.
    std::vector<int> failures(targets.size() * kThreadsPerTarget, 0);
    for (size_t t = 0; t < targets.size(); ++t) {
        for (int k = 0; k < kThreadsPerTarget; ++k) {
            int& bad = failures[t * kThreadsPerTarget + size_t(k)];
            // Copied into the lambda by value; the expected string it points to is a global that
            // outlives the threads.
            const Target target = targets[t];
            threads.emplace_back([target, &bad] {
                for (int q = 0; q < kQueries; ++q) {
                    char buffer[1024] = {};
                    std::string peer = target.peer;
                    if (snmp_get_deviceid(&peer[0], buffer, sizeof(buffer)) != 0
                        || *target.expected != buffer)
                        ++bad;
                }
            });
        }
    }
    for (auto& th : threads)
        th.join();
    // Index i / kThreadsPerTarget maps a counter back to its target; for example, counter 4
    // belongs to target 1, 127.0.0.3.
    for (size_t i = 0; i < failures.size(); ++i)
        EXPECT_EQ(0, failures[i]) << "thread " << i << " on "
                                  << targets[i / kThreadsPerTarget].peer;
}

TEST_F(SnmpAgentTest, NetworkDeviceAsksItsResolvedAddress)
{
    struct Case {
        const char* uri;
        const char* peer;
        const char* connectTo;
        const std::string* expected;
        bool ipv6;
    };
    // Each URI's host becomes the SNMP peer; an IPv6 literal gets the udp6 transport and brackets
    // for SNMP, while the connect-to address is the bare ::1.
    const Case cases[] = {
        {"socket://127.0.0.2:9100", "127.0.0.2", "127.0.0.2", &kDeviceIdA, false},
        {"lpd://127.0.0.3/queue", "127.0.0.3", "127.0.0.3", &kDeviceIdB, false},
        {"socket://[::1]:9100", "udp6:[::1]", "::1", &kDeviceIdA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        if (c.ipv6 && !haveIpv6)
            continue;
        PeerNetIO io;
        Printer_struct printer = {};
        strcpy(printer.deviceUri, c.uri);
        char buffer[1024] = {};
        // The query resolves the URI, asks for the device id and records the peer; after it the
        // printer counts as connected.
        ASSERT_EQ(0, io.queryPrinterDeviceId(&printer, buffer, sizeof(buffer)));
        EXPECT_EQ(*c.expected, std::string(buffer));
        EXPECT_EQ(QByteArray(c.peer), io.snmpPeer());
        EXPECT_STREQ(c.connectTo, io.getPrinterConnectTo(&printer));
        EXPECT_TRUE(io.isPrinterConnected(&printer));
    }
}

// What snmpd will not send, from hand-written agents. Each case's query
// runs on its own thread so that the slow ones wait out their time-outs
// together.
TEST(SnmpOddAnswerTest, AttemptsEndAtTheirDeadline)
{
    // Hand-written agents, one per address, answer by script: with a report, with a reply of the
    // wrong PDU type, not at all, or first for another request id and then with a fitting answer.
    net_test::ensure_app_and_log();
    using namespace snmp_ber;
    const std::vector<unsigned long> deviceOid(snmp_deviceid_oid,
                                               snmp_deviceid_oid + snmp_deviceid_oid_length);
    const std::vector<unsigned long> unknownEngineIds = {1, 3, 6, 1, 6, 3, 15, 1, 1, 4, 0};
    struct Case {
        const char* name;
        const char* host;
        SnmpUdpAgent::Script script;
        int result;
        size_t attempts;
        const char* value;
        const char* logged;
    };
    // The first three cases never get a usable answer, so each makes three attempts that end in
    // time-outs; the last is answered on its first attempt, where an integer sits between
    // "STS:first" and "STS:last" and the last string wins.
    const std::vector<Case> cases = {
        {"report", "127.0.0.21",
         [=](const SnmpRequest& r) {
             return std::vector<std::string> {message(
                 r.community, 0xA8, r.requestId, {varbind(unknownEngineIds, integer(1, 0x41))})};
         },
         -1, 3, "", "snmp:time out"},
        {"wrong pdu type", "127.0.0.22",
         [=](const SnmpRequest& r) {
             return std::vector<std::string> {
                 message(r.community, 0xA0, r.requestId, {varbind(deviceOid, null())})};
         },
         -1, 3, "", "snmp:time out"},
        {"silence", "127.0.0.23", [](const SnmpRequest&) { return std::vector<std::string> {}; },
         -1, 3, "", "snmp:time out"},
        {"other request id first", "127.0.0.24",
         [=](const SnmpRequest& r) {
             return std::vector<std::string> {
                 message(r.community, 0xA0, r.requestId + 1000, {varbind(deviceOid, null())}),
                 message(r.community, 0xA2, r.requestId,
                         {varbind(deviceOid, octets("STS:first")), varbind(deviceOid, integer(7)),
                          varbind(deviceOid, octets("STS:last"))})};
         },
         0, 1, "STS:last", "snmp:Unexpected response (ReqID: "},
    };

    // agents[i] serves cases[i]; the checks below rely on that order.
    std::vector<std::unique_ptr<SnmpUdpAgent>> agents;
    std::vector<std::string> hosts;
    for (const Case& c : cases)
        hosts.push_back(c.host);
    std::string why;
    const int port = lume_test::start_on_free_udp_port(
        hosts,
        [&](int p, std::string* reason) {
            // Each try on a new port starts with no agents, so a failed try leaves nothing bound;
            // an address in use makes the port Taken.
            agents.clear();
            for (const Case& c : cases) {
                agents.push_back(std::make_unique<SnmpUdpAgent>());
                if (!agents.back()->start(c.host, p, c.script, reason)) {
                    const bool taken = agents.back()->addressInUse();
                    agents.clear();
                    return taken ? PortStart::Taken : PortStart::Failed;
                }
            }
            return PortStart::Started;
        },
        &why);
    ASSERT_NE(0, port) << "no hand-written agents: " << why;
    PortScope scope(port);

    LogMark mark;
    // 99 is a value snmp_get_deviceid does not return, so a thread that never stored a result
    // shows up.
    std::vector<int> results(cases.size(), 99);
    std::vector<std::string> values(cases.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each thread writes only its own slot of results and values; the slots are read only
        // after every join.
        threads.emplace_back([&, i] {
            char buffer[256] = {};
            std::string peer = cases[i].host;
            results[i] = snmp_get_deviceid(&peer[0], buffer, sizeof(buffer));
            values[i] = buffer;
        });
    }
    for (auto& th : threads)
        th.join();

    // One snapshot of the log serves all cases, since their lines interleave.
    const std::string logged = mark.since();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].result, results[i]);
        EXPECT_EQ(cases[i].value, values[i]);
        // Retransmissions keep their request id; distinct ids are attempts.
        std::set<int32_t> ids;
        for (const SnmpRequest& r : agents[i]->requests()) {
            ids.insert(r.requestId);
            // Whatever the answer, every request, retransmissions included, carries the same
            // community and the same request tag.
            EXPECT_EQ(std::string("tarvok"), r.community);
            EXPECT_EQ(0xA0, r.pduTag);
        }
        EXPECT_EQ(cases[i].attempts, ids.size());
        EXPECT_NE(std::string::npos, logged.find(cases[i].logged));
    }
    // Three cases ran into three time-outs each.
    EXPECT_EQ(9u, count(logged, "snmp:time out"));
}

// Sends a request from a socket of its own to the agent and waits for the
// answer. Datagrams on loopback are queued when sent, so once the agent has
// answered it has taken every datagram sent to it before.
static bool probe_answered(const std::string& host, int port, int32_t requestId)
{
    // Returns false when the address cannot be built, the socket cannot be made, the send is
    // short, or no answer arrives within 10 seconds.
    SocketAddress address;
    if (!socket_address(host, port, &address))
        return false;
    const int fd = socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // An empty request carrying the given id under community "probe", so an agent that answers by
    // request id can tell it from the queries.
    const std::string probe = snmp_ber::message("probe", 0xA0, requestId, {});
    bool answered = false;
    if (sendto(fd, probe.data(), probe.size(), 0, address.get(), address.length)
        == ssize_t(probe.size())) {
        pollfd p = {fd, POLLIN, 0};
        char buffer[1024];
        answered = poll(&p, 1, 10000) == 1 && recv(fd, buffer, sizeof(buffer), 0) > 0;
    }
    close(fd);
    return answered;
}

// The library's own port for a peer without one; 0 stands for 161.
class LibraryDefaultPortScope {
public:
    explicit LibraryDefaultPortScope(int port)
    {
        // The library sets its defaults on first use: before changing one.
        netsnmp_session unused;
        snmp_sess_init(&unused);
        // The old value is kept and restored by the destructor, so later tests see the library's
        // own default.
        saved = netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DEFAULT_PORT);
        netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DEFAULT_PORT, port);
    }
    ~LibraryDefaultPortScope()
    {
        netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DEFAULT_PORT, saved);
    }

private:
    int saved = 0;
};

// Without an address nothing may be sent: the library would otherwise ask
// the local host, and its agent's answer would pass for the printer's.
TEST(SnmpNoAddressTest, NothingIsSentWithoutAnAddress)
{
    net_test::ensure_app_and_log();
    // The local agent answers only this id; anything else it receives is recorded but left
    // unanswered.
    const int32_t probeId = 0x1234567;
    SnmpUdpAgent local;
    std::string why;
    const auto answerProbe = [probeId](const SnmpRequest& r) {
        if (r.requestId != probeId)
            return std::vector<std::string> {};
        return std::vector<std::string> {snmp_ber::message(r.community, 0xA2, r.requestId, {})};
    };
    const int port = lume_test::start_on_free_udp_port(
        {"127.0.0.1"},
        [&](int p, std::string* reason) {
            if (local.start("127.0.0.1", p, answerProbe, reason))
                return PortStart::Started;
            return local.addressInUse() ? PortStart::Taken : PortStart::Failed;
        },
        &why);
    ASSERT_NE(0, port) << "no local agent: " << why;
    // A query without an address would go to the local host on the
    // library's default port: here, the local agent's.
    PortScope scope(port);
    // Both the query's port and the library's fallback port point at the local agent, so a query
    // sent without an address would be recorded there.
    LibraryDefaultPortScope libraryPort(port);

    char buffer[1024] = {};
    char empty[] = "";
    // An empty peer and a null peer both fail with -1.
    EXPECT_EQ(-1, snmp_get_deviceid(empty, buffer, sizeof(buffer)));
    EXPECT_EQ(-1, snmp_get_deviceid(nullptr, buffer, sizeof(buffer)));

    NetIO io;
    // The .invalid name does not resolve, yet resolveUrl returns 0 and leaves the connect-to
    // address empty; the device id then fails and the device is not connected.
    ASSERT_EQ(0, io.resolveUrl("socket://no-such-printer.invalid:9100"));
    EXPECT_STREQ("", io.getConnectTo());
    EXPECT_EQ(-1, io.getDeviceId(buffer, sizeof(buffer)));
    EXPECT_FALSE(io.isConnected());

    // Once the probe is answered, anything sent before it has been seen.
    ASSERT_TRUE(probe_answered("127.0.0.1", port, probeId));
    const std::vector<SnmpRequest> seen = local.requests();
    // Exactly one request reached the agent, and it is the probe; nothing it received was
    // malformed.
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(probeId, seen[0].requestId);
    EXPECT_EQ(0, local.malformed());
}

TEST(SnmpOpenFailureTest, UnusablePeerFailsEveryAttemptAtOpen)
{
    net_test::ensure_app_and_log();
    LogMark mark;
    // Port 99999 is out of range, and a peer that names its transport and port is kept as it
    // stands, so the session cannot be opened.
    char peer[] = "udp:127.0.0.1:99999";
    char buffer[64] = "untouched";
    EXPECT_EQ(-1, snmp_get_deviceid(peer, buffer, sizeof(buffer)));
    EXPECT_STREQ("untouched", buffer);
    const std::string logged = mark.since();
    // Each of the three attempts fails at open and logs it, with no time-out because nothing was
    // sent; the buffer stays untouched.
    EXPECT_EQ(3u, count(logged, "snmp_open:"));
    EXPECT_EQ(0u, count(logged, "snmp:time out"));
    EXPECT_EQ(1,
              snmp_get_string_sync(peer, buffer, sizeof(buffer), snmp_deviceid_oid,
                                   snmp_deviceid_oid_length));
}
