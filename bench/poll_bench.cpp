// Benchmark of the status poller: four printers (two on SNMP agents, on a
// free UDP port of 127.0.0.68 and .69, two simulated on USB) behind a
// private scheduler. It measures the time from creating the interface
// object to the first published list with every printer read and the time
// to delete the interface object when idle; then runs the real lumetray
// program for SECONDS (60) of idle polling and reports its CPU time and
// peak resident memory; then how long the program takes to exit on SIGINT
// at several moments of a scan of three silent network printers, and
// between scans; last the same in a private network whose name server
// never answers, with the printers named by IP address and by host name
// (a copy of this program with --silent-name-server runs that part).
// LUMETRAY names another lumetray program to measure (an older build, say)
// in the SIGINT parts.
//
//   umockdev-wrapper build/bench/poll_bench [SECONDS [LUMETRAY]]   (as root)
#include "app/interface/uinterface.h"
#include "status/log/tqlog.h"
#include "status/records/record_metatypes.h"
#include "tests/support/child_launcher.h"
#include "tests/support/cupsd_fixture.h"
#include "tests/support/name_server.h"
#include "tests/support/printer_peers.h"
#include "tests/support/private_network.h"
#include "tests/support/usb_printer_fixture.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// utime + stime of a process, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/status, such as "VmHWM".
std::string status_line(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return line;
    return key + ": ?";
}

bool all_read(const QVariant& data)
{
    const auto list = data.value<QList<PrinterInfo_struct>>();
    if (list.size() != 4)
        return false;
    for (const PrinterInfo_struct& info : list)
        if (info.printer.status < 0)
            return false;
    return true;
}
}  // namespace

// Starts `exe -hide` offscreen, with this program's environment and the
// changes in `env` ("NAME=value"), all made before the fork: the child only
// execs.
pid_t start_lumetray(const char* exe, std::vector<std::string> env)
{
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<std::string> envStrings = lume_test::environment_with(env);
    std::vector<std::string> args {exe, "-hide"};
    std::vector<char*> argv = lume_test::c_strings(args);
    std::vector<char*> envp = lume_test::c_strings(envStrings);
    const pid_t child = lume_test::fork_tied_child();
    if (child == 0) {
        execve(exe, argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

// Starts lumetray -hide against the scheduler, sends SIGINT after
// `afterMs`, and returns the milliseconds from the signal to its exit.
double sigint_to_exit(const char* exe, const std::string& server, const std::string& snmpPort,
                      int afterMs, int* exitStatus)
{
    // No agent listens on the silent addresses.
    const pid_t child
        = start_lumetray(exe, {"CUPS_SERVER=" + server, "LUMETRAY_SNMP_PORT=" + snmpPort});
    QThread::msleep(static_cast<unsigned long>(afterMs));
    const auto stopping = Clock::now();
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ms_since(stopping);
}

// SIGINT at seven moments of a scan of the scheduler's queues, then, with
// the queues `dropBetween` removed, at `betweenMs`, when the first scan is
// over and the second has not begun.
void report_sigint(const char* exe, lume_test::CupsdFixture& cupsd, const std::string& snmpPort,
                   const std::vector<std::string>& dropBetween, int betweenMs)
{
    double worst = 0;
    for (int afterMs : {1000, 3500, 6000, 8500, 11000, 13500, 16000}) {
        int exitStatus = -1;
        const double ms = sigint_to_exit(exe, cupsd.server(), snmpPort, afterMs, &exitStatus);
        worst = std::max(worst, ms);
        printf("  SIGINT %5.1f s into the scan: exit after %.0f ms, status %d\n", afterMs / 1000.0,
               ms, exitStatus);
        fflush(stdout);
    }
    printf("  at most %.0f ms during a scan\n", worst);
    for (const std::string& name : dropBetween)
        cupsd.removeQueue(name);
    int exitStatus = -1;
    const double between = sigint_to_exit(exe, cupsd.server(), snmpPort, betweenMs, &exitStatus);
    printf("  SIGINT between scans: exit after %.0f ms, status %d\n", between, exitStatus);
    fflush(stdout);
}

// The last part, in a copy of this program that runs in a private network
// whose name server never answers (the C library's resolver gives a name up
// after 10 s there): three silent printers named by IP address, then three
// named by host name.
int silent_name_server_main(const char* exe)
{
    bool entered = false;
    std::string error;
    if (!lume_test::enterPrivateNetwork({}, &entered, &error)) {
        fprintf(stderr, "no private network: %s\n", error.c_str());
        return 1;
    }
    lume_test::SilentNameServer nameServer;
    if (!nameServer.start(&error)) {
        fprintf(stderr, "name server: %s\n", error.c_str());
        return 1;
    }
    const std::string port = "16161";  // nothing listens there in this network
    struct Set {
        const char* what;
        std::vector<std::string> hosts;
        // A scan of the first printer alone is over by then, also where the
        // address costs a 10-s reverse look-up, and the next is 18 s away.
        int betweenMs;
    };
    const Set sets[] = {
        {"named by IP address", {"127.0.0.72", "127.0.0.73", "127.0.0.74"}, 20000},
        {"named by host name",
         {"quiet-1.lume.test", "quiet-2.lume.test", "quiet-3.lume.test"},
         28000},
    };
    for (const Set& set : sets) {
        lume_test::QueueTable quiet;
        std::vector<std::string> drop;
        for (const std::string& host : set.hosts) {
            quiet.push_back({"quiet" + std::to_string(quiet.size() + 1),
                             "socket://" + host + ":9100", "Marlix LP2200"});
            if (quiet.size() > 1)
                drop.push_back(quiet.back().name);
        }
        lume_test::CupsdFixture cupsd;
        if (!cupsd.start() || !cupsd.addQueues(quiet)) {
            fprintf(stderr, "scheduler: %s\n", cupsd.lastError().c_str());
            return 1;
        }
        printf("%s against three silent network printers %s, with a name server that never "
               "answers:\n",
               exe, set.what);
        report_sigint(exe, cupsd, port, drop, set.betweenMs);
    }
    return 0;
}

int main(int argc, char** argv)
{
    // First, while this program has one thread.
    if (argc == 3 && strcmp(argv[1], "--silent-name-server") == 0)
        return silent_name_server_main(argv[2]);
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
    const char* exe = argc > 2 ? argv[2] : LUMETRAY_EXE;
    QCoreApplication app(argc, argv);
    char logDir[] = "/tmp/lume_poll_bench_XXXXXX";
    if (!mkdtemp(logDir))
        return 1;
    const std::string logPath = std::string(logDir) + "/bench.log";
    log_file = logPath.c_str();
    log_init();
    register_record_metatypes();

    lume_test::UsbPrinterBed bed;
    if (!bed.ok()) {
        fprintf(stderr, "no simulated USB (run under umockdev-wrapper): %s\n",
                bed.lastError().c_str());
        return 1;
    }
    for (const char* serial : {"LUMEBENCH1", "LUMEBENCH2"}) {
        lume_test::UsbPrinterSpec spec;
        spec.serial = serial;
        spec.address = serial[9] == '1' ? 2 : 3;
        spec.deviceId = lume_test::usb_device_id_text(lume_test::usb_status_block(0, 70, 90));
        if (bed.add(spec) < 0) {
            fprintf(stderr, "USB printer: %s\n", bed.lastError().c_str());
            return 1;
        }
    }
    const std::string id
        = lume_test::device_id_with_status(lume_test::status_block(0, 80, 60), "LP2200");
    lume_test::PrinterPeers peers;
    if (!peers.start({{"net1", "socket://127.0.0.68:9100", "Marlix LP2200"},
                      {"net2", "socket://127.0.0.69:9100", "Marlix LM6500NW"},
                      {"usb1", "usb://Marlix/LP2200?serial=LUMEBENCH1", "Marlix LP2200"},
                      {"usb2", "usb://Marlix/LP2200?serial=LUMEBENCH2", "Marlix LP2200"}},
                     {{"127.0.0.68", id}, {"127.0.0.69", id}})) {
        fprintf(stderr, "peers: %s\n", peers.lastError().c_str());
        return 1;
    }
    const std::string port = std::to_string(peers.port());

    // 1. Interface object to first list, in this process.
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        auto* ui = new UInterface;
        const double constructed = ms_since(start);
        double firstList = -1;
        QObject::connect(ui, &UInterface::cmdResult, [&](int cmd, int, QVariant data) {
            if (cmd == 1 && firstList < 0 && all_read(data))
                firstList = ms_since(start);
        });
        while (firstList < 0 && ms_since(start) < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        const auto stopping = Clock::now();
        delete ui;
        printf("run %d: interface object %.1f ms (CUPS list read), first list with all 4 printers "
               "read %.1f ms, deleting it when idle %.1f ms\n",
               run + 1, constructed, firstList, ms_since(stopping));
    }

    // 2. The real program, idle polling.
    const pid_t child = start_lumetray(
        LUMETRAY_EXE, {"CUPS_SERVER=" + peers.cupsd().server(), "LUMETRAY_SNMP_PORT=" + port});
    sleep(3);  // start-up and the first scan
    const double cpuStart = cpu_seconds(child);
    printf("lumetray pid %d: measuring %d s of idle polling...\n", int(child), seconds);
    fflush(stdout);
    sleep(unsigned(seconds));
    const double cpu = cpu_seconds(child) - cpuStart;
    const std::string hwm = status_line(child, "VmHWM");
    const std::string rss = status_line(child, "VmRSS");
    const auto stopping = Clock::now();
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    printf("CPU time %.3f s over %d s = %.3f %% of one core\n", cpu, seconds,
           cpu / seconds * 100.0);
    printf("memory: %s, %s\n", hwm.c_str(), rss.c_str());
    printf("SIGINT to exit: %.0f ms, exit status %d\n", ms_since(stopping),
           WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    // 3. Shutdown of the program against three network printers that never
    // answer (each costs a scan about 6 s of SNMP time-outs) and one USB
    // printer: SIGINT at several moments of the first scan, then, with the
    // silent printers gone, between scans.
    lume_test::QueueTable quiet;
    for (const char* host : {"127.0.0.72", "127.0.0.73", "127.0.0.74"})
        quiet.push_back({std::string("quiet") + host[9], std::string("socket://") + host + ":9100",
                         "Marlix LP2200"});
    quiet.push_back({"usb1", "usb://Marlix/LP2200?serial=LUMEBENCH1", "Marlix LP2200"});
    lume_test::CupsdFixture silent;
    if (!silent.start() || !silent.addQueues(quiet)) {
        fprintf(stderr, "scheduler: %s\n", silent.lastError().c_str());
        return 1;
    }
    printf("%s against three silent network printers:\n", exe);
    std::vector<std::string> drop;
    for (size_t i = 0; i + 1 < quiet.size(); ++i)
        drop.push_back(quiet[i].name);
    report_sigint(exe, silent, port, drop, 4500);

    // 4. The same with a name server that never answers.
    std::vector<std::string> copyArgs {argv[0], "--silent-name-server", exe};
    std::vector<char*> copyArgv = lume_test::c_strings(copyArgs);
    const pid_t quietNames = lume_test::fork_tied_child();
    if (quietNames == 0) {
        execv("/proc/self/exe", copyArgv.data());
        _exit(127);
    }
    lume_test::wait_child(quietNames);
    unlink(logPath.c_str());
    rmdir(logDir);
    return 0;
}
