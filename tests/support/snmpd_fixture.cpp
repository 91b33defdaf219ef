// Private snmpd: the fixture writes the configuration, spawns snmpd in the
// foreground with a clean environment, waits for its start-up line and
// stops it with SIGTERM (SIGKILL when it lingers). The device-id object is
// writable with a community of its own, which only this fixture uses.
#include "tests/support/snmpd_fixture.h"

#include "tests/support/child_launcher.h"
#include "tests/support/read_file.h"
#include "tests/support/snmp_udp_agent.h"
#include "tests/support/socket_address.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

const char* const SnmpdFixture::kCommunity = "tarvok";
// Limited by the configuration below to one subtree, while kCommunity may read everything.
const char* const SnmpdFixture::kSystemCommunity = "sysview";

namespace {

const char* const kDeviceIdOid = ".1.3.6.1.4.1.2699.1.2.1.2.1.1.3.1";
// Must name the same object as kDeviceIdOid: the string goes into the configuration, the list into
// the SET that setDeviceId sends.
const std::vector<unsigned long> kDeviceIdSubids = {1, 3, 6, 1, 4, 1, 2699, 1, 2, 1, 2, 1, 1, 3, 1};
// Granted write access to that object alone, from loopback only.
const char* const kWriteCommunity = "lumeset";

const char* find_snmpd()
{
    // Only these two fixed paths are tried; PATH is not searched.
    for (const char* p : {"/usr/sbin/snmpd", "/usr/local/sbin/snmpd"})
        if (access(p, X_OK) == 0)
            return p;
    return nullptr;
}

// Waits for the child to end; true when it did within the time.
bool reap(pid_t pid, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so it counts as ended too.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

SnmpdFixture::SnmpdFixture() : pid(-1) { }

SnmpdFixture::~SnmpdFixture()
{
    stop();
}

bool SnmpdFixture::start(const std::vector<std::string>& hosts, int port,
                         const std::string& deviceId, std::string* why)
{
    std::string ignored;
    // A null why is pointed at a local string so every later step can write a reason.
    if (!why)
        why = &ignored;
    // An agent from an earlier start is stopped first, and taken is cleared so only this start's
    // failure can set it.
    stop();
    taken = false;
    hosts_ = hosts;
    port_ = port;
    const char* snmpd = find_snmpd();
    if (!snmpd) {
        *why = "snmpd is not installed";
        return false;
    }
    if (!dir.ok()) {
        *why = "no temporary directory";
        return false;
    }
    // The id is written inside quotes on one configuration line, which a quote or line end would
    // break.
    if (deviceId.find_first_of("\"\n") != std::string::npos) {
        *why = "device id must not hold quotes or line ends";
        return false;
    }
    const std::string base = dir.path();
    const std::string conf = base + "/snmpd.conf";
    const std::string log = base + "/snmpd.log";
    const std::string persist = base + "/persist";
    mkdir(persist.c_str(), 0700);
    {
        std::ofstream out(conf);
        out << "agentAddress ";
        for (size_t i = 0; i < hosts.size(); ++i) {
            const bool ipv6 = hosts[i].find(':') != std::string::npos;
            out << (i ? "," : "") << (ipv6 ? "udp6:[" + hosts[i] + "]" : "udp:" + hosts[i]) << ":"
                << port;
        }
        out << "\n";
        // Every community is accepted from loopback sources only.
        out << "rocommunity " << kCommunity << " 127.0.0.0/8\n";
        out << "rocommunity6 " << kCommunity << " ::1/128\n";
        out << "rocommunity " << kSystemCommunity << " 127.0.0.0/8 .1.3.6.1.2.1.1\n";
        out << "rocommunity6 " << kSystemCommunity << " ::1/128 .1.3.6.1.2.1.1\n";
        out << "rwcommunity " << kWriteCommunity << " 127.0.0.0/8 " << kDeviceIdOid << "\n";
        out << "rwcommunity6 " << kWriteCommunity << " ::1/128 " << kDeviceIdOid << "\n";
        // Answers the object with the given id and lets the write community change it.
        out << "override -rw " << kDeviceIdOid << " octet_str \"" << deviceId << "\"\n";
        if (!out) {
            *why = "cannot write " + conf;
            return false;
        }
    }

    // -f keeps snmpd in the foreground so pid is snmpd itself, which stop and the wait below rely
    // on; -C skips the default configuration files; -m with an empty list loads no MIB files.
    std::vector<std::string> args
        = {snmpd, "-f", "-C", "-c", conf, "-Lf", log, "-p", base + "/snmpd.pid", "-m", ""};
    // The pointers point into strings built before the fork that live until execve, so the child
    // allocates nothing.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::string envPersist = "SNMP_PERSISTENT_DIR=" + persist;
    std::string envPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    std::string envHome = "HOME=" + base;
    char* envp[] = {&envPersist[0], &envPath[0], &envHome[0], nullptr};

    // A tied fork so the agent dies with this process even when a test
    // crashes and never reaches stop(); only async-signal-safe calls run
    // between fork and exec.
    const std::string errPath = base + "/stderr";
    pid_t child = lume_test::fork_tied_child(SIGTERM);
    if (child < 0) {
        *why = std::string("cannot start snmpd: ") + strerror(errno);
        return false;
    }
    if (child == 0) {
        int in = lume_test::child_open("/dev/null", O_RDONLY | O_CLOEXEC);
        int out = lume_test::child_open("/dev/null", O_WRONLY | O_CLOEXEC);
        int err = lume_test::child_open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                        0600);
        // Any failure to set up stdin, stdout or stderr ends the child with 127 instead of running
        // snmpd.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        execve(snmpd, argv.data(), envp);
        _exit(127);
    }
    pid = child;

    // snmpd writes its version line once every endpoint is open.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        // Checked every 20 ms for up to 15 seconds; the log is read anew each time.
        if (logText().find("NET-SNMP version") != std::string::npos)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Cleared because the child is already reaped, so stop must not signal that pid.
            pid = -1;
            const std::string text = logText();
            // An endpoint that cannot be opened on a loopback address is
            // one that another socket holds.
            taken = text.find("Error opening specified endpoint") != std::string::npos;
            *why = "snmpd ended at start-up: " + text + lume_test::read_file(base + "/stderr");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "snmpd did not come up: " + logText();
    stop();
    return false;
}

bool SnmpdFixture::startOnFreePort(const std::vector<std::string>& hosts,
                                   const std::string& deviceId, std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    // Each port tried runs a full start; a failure from a held endpoint is reported as Taken, any
    // other as Failed; a nonzero return counts as success.
    return lume_test::start_on_free_udp_port(
               hosts,
               [&](int port, std::string* reason) {
                   if (start(hosts, port, deviceId, reason))
                       return lume_test::PortStart::Started;
                   return taken ? lume_test::PortStart::Taken : lume_test::PortStart::Failed;
               },
               why)
        != 0;
}

bool SnmpdFixture::setDeviceId(const std::string& deviceId, std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    SocketAddress address;
    // Only the first host is addressed, at the port of the last start.
    if (pid <= 0 || hosts_.empty() || !socket_address(hosts_[0], port_, &address)) {
        *why = "snmpd is not running";
        return false;
    }
    const int fd = socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("no socket: ") + strerror(errno);
        return false;
    }
    // Shared by all fixtures in the process, so each call's id differs and a late answer to an
    // earlier call is ignored.
    static std::atomic<int32_t> lastId {0x5e7000};
    const int32_t id = ++lastId;
    // A SetRequest (PDU tag 0xA3) with one varbind: the device-id object as an OCTET STRING.
    const std::string request
        = snmp_ber::message(kWriteCommunity, 0xA3, id,
                            {snmp_ber::varbind(kDeviceIdSubids, snmp_ber::octets(deviceId))});
    *why = "no answer to the SET from " + hosts_[0] + ":" + std::to_string(port_);
    bool done = false, ok = false;
    // Loopback loses nothing, but a busy agent may be slow: three sends.
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
        if (sendto(fd, request.data(), request.size(), 0, address.get(), address.length) < 0) {
            *why = std::string("cannot send the SET: ") + strerror(errno);
            break;
        }
        // Each of the three sends waits up to three seconds, polling in 100 ms steps so the
        // deadline is rechecked.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && std::chrono::steady_clock::now() < end) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            char buffer[2048];
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            SnmpRequest answer;
            // Only a Response PDU (tag 0xA2) carrying this request id counts; anything else is
            // dropped and the wait goes on.
            if (n <= 0 || !snmp_ber::decode(std::string(buffer, size_t(n)), &answer)
                || answer.requestId != id || answer.pduTag != 0xA2)
                continue;
            // A decoded answer ends the retries even when its error status is nonzero.
            done = true;
            ok = answer.errorStatus == 0;
            if (!ok)
                *why = "the SET failed with error status " + std::to_string(answer.errorStatus);
        }
    }
    ::close(fd);
    return ok;
}

void SnmpdFixture::stop()
{
    if (pid <= 0)
        return;
    // SIGTERM first with five seconds to end, then SIGKILL with five more.
    kill(pid, SIGTERM);
    if (!reap(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        reap(pid, std::chrono::seconds(5));
    }
    pid = -1;
}

std::string SnmpdFixture::logText() const
{
    // Reads the log file named by -Lf in start; empty while snmpd has not created it.
    return lume_test::read_file(dir.path() + "/snmpd.log");
}
