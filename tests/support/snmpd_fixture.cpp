// Private snmpd: the fixture writes the configuration, spawns snmpd in the
// foreground with a clean environment, waits for its start-up line and
// stops it with SIGTERM (SIGKILL when it lingers).
#include "tests/support/snmpd_fixture.h"

#include "tests/support/child_launcher.h"
#include "tests/support/read_file.h"
#include "tests/support/socket_address.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

const char* const SnmpdFixture::kCommunity = "tarvok";
const char* const SnmpdFixture::kSystemCommunity = "sysview";

namespace {

const char* const kDeviceIdOid = ".1.3.6.1.4.1.2699.1.2.1.2.1.1.3.1";

const char* find_snmpd()
{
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
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

bool udp_port_free(const std::string& host, int port, std::string* why)
{
    SocketAddress address;
    if (!socket_address(host, port, &address)) {
        *why = "not a numeric address: " + host;
        ADD_FAILURE() << *why;
        return false;
    }
    int fd = socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("no socket: ") + strerror(errno);
        return false;
    }
    bool ok = bind(fd, address.get(), address.length) == 0;
    if (!ok)
        *why = "cannot bind " + host + ":" + std::to_string(port) + ": " + strerror(errno);
    ::close(fd);
    return ok;
}

SnmpdFixture::SnmpdFixture() : pid(-1) { }

SnmpdFixture::~SnmpdFixture()
{
    stop();
}

bool SnmpdFixture::start(const std::vector<std::string>& addresses, const std::string& deviceId,
                         std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    const char* snmpd = find_snmpd();
    if (!snmpd) {
        *why = "snmpd is not installed";
        return false;
    }
    if (!dir.ok()) {
        *why = "no temporary directory";
        return false;
    }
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
        for (size_t i = 0; i < addresses.size(); ++i)
            out << (i ? "," : "") << addresses[i];
        out << "\n";
        out << "rocommunity " << kCommunity << " 127.0.0.0/8\n";
        out << "rocommunity6 " << kCommunity << " ::1/128\n";
        out << "rocommunity " << kSystemCommunity << " 127.0.0.0/8 .1.3.6.1.2.1.1\n";
        out << "rocommunity6 " << kSystemCommunity << " ::1/128 .1.3.6.1.2.1.1\n";
        out << "override " << kDeviceIdOid << " octet_str \"" << deviceId << "\"\n";
        if (!out) {
            *why = "cannot write " + conf;
            return false;
        }
    }

    std::vector<std::string> args
        = {snmpd, "-f", "-C", "-c", conf, "-Lf", log, "-p", base + "/snmpd.pid", "-m", ""};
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
        int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        execve(snmpd, argv.data(), envp);
        _exit(127);
    }
    pid = child;

    // snmpd writes its version line once every endpoint is open.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        if (logText().find("NET-SNMP version") != std::string::npos)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            *why = "snmpd ended at start-up: " + logText() + lume_test::read_file(base + "/stderr");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "snmpd did not come up: " + logText();
    stop();
    return false;
}

void SnmpdFixture::stop()
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!reap(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        reap(pid, std::chrono::seconds(5));
    }
    pid = -1;
}

std::string SnmpdFixture::logText() const
{
    return lume_test::read_file(dir.path() + "/snmpd.log");
}
