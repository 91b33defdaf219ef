// The private test scheduler: configuration files, start and stop of
// cupsd, and the lpadmin/lp/cancel helpers.
#include "tests/support/cupsd_fixture.h"

#include "tests/support/child_launcher.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef LUME_SUPPORT_DIR
#error "LUME_SUPPORT_DIR must name tests/support"
#endif

namespace fs = std::filesystem;

namespace lume_test {
namespace {

// One copy of the stub script is installed under each of these scheme names, so a queue whose
// device URI uses any of them runs the stub.
const char* const stub_schemes[] = {"usb", "socket", "ipp", "ippusb", "dnssd", "lpd"};
const char* const system_serverbin = "/usr/lib/cups";
// These subfolders of the system server folder are linked into the private one (those that exist),
// so the scheduler keeps the system's filters and helpers while its back end folder holds only the
// stubs.
const char* const serverbin_links[]
    = {"daemon", "filter", "notifier", "monitor", "cgi-bin", "driver"};

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A loopback port that was free a moment ago. Each program asks the kernel
// for its own, so programs running side by side do not collide.
int free_port()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads back the chosen port, and closing the
    // socket frees it for cupsd.
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    // -1 when socket, bind or getsockname fails.
    return port;
}

bool port_answers(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    // A completed connect is the sign that cupsd is up and listening.
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    // Searching on from at + to.size() skips the inserted text, so a `to` that contains `from` is
    // not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Starts argv with stdout and stderr into `outFd` (or /dev/null at -1),
// stdin from /dev/null, and no other descriptor of ours.
pid_t spawn(std::vector<std::string> argv, int outFd)
{
    // The path is found before the fork: the child makes system calls only.
    // A missing program fails in execve, as it would have in the search.
    std::string path = program_path(argv[0]);
    // A name not found is passed to execve as it is; execve then fails and the child exits 127.
    if (path.empty())
        path = argv[0];
    std::vector<char*> args = c_strings(argv);
    // A test program that dies without stopping its scheduler takes it along.
    pid_t pid = fork_tied_child(SIGTERM);
    if (pid != 0)
        return pid;
    // From here to execve the child makes only system calls; /dev/null serves stdin, and stdout
    // and stderr too when outFd is -1.
    int null = child_open("/dev/null", O_RDWR);
    if (null >= 0)
        dup2(null, 0);
    int out = outFd >= 0 ? outFd : null;
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    // Every descriptor from 3 up is closed, including inherited ones without close-on-exec.
    close_range(3, ~0U, 0);
    execve(path.c_str(), args.data(), environ);
    _exit(127);
}

}  // namespace

CupsdFixture::CupsdFixture() = default;

CupsdFixture::~CupsdFixture()
{
    stop();
}

std::string CupsdFixture::server() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

void CupsdFixture::pointClientsAt(int port)
{
    // port_ is set first because server() reads it.
    port_ = port;
    const std::string address = server();
    // The environment reaches every tool started through spawn; unsetting LPDEST and PRINTER keeps
    // an outside default destination from taking effect.
    setenv("CUPS_SERVER", address.c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    if (!dir_.empty())
        setenv("CUPS_SERVERROOT", (dir_ + "/etc").c_str(), 1);
    // The client library keeps its server per thread; this thread may have
    // asked another scheduler before.
    cupsSetServer(address.c_str());
}

int CupsdFixture::run(const std::vector<std::string>& argv, std::string* output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = spawn(argv, fds[1]);
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    // Output is read to end-of-file before the wait, so a child that fills the pipe is not left
    // blocked while the parent waits for it.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof(buf));
        if (n > 0)
            text.append(buf, size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(fds[0]);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (output)
        *output = text;
    // A child ended by a signal gives -1, as do a failed pipe or fork; a failed execve shows up as
    // 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CupsdFixture::prepareFiles()
{
    char templ[] = "/tmp/lume-cupsd.XXXXXX";
    if (!mkdtemp(templ)) {
        error_ = std::string("mkdtemp: ") + strerror(errno);
        return false;
    }
    dir_ = templ;
    // The scheduler's user (lp) runs the back ends from inside this folder.
    chmod(dir_.c_str(), 0755);

    std::error_code ec;
    // ec takes any error so none is thrown; a folder that could not be made shows up later, when a
    // file in it cannot be written or cupsd fails.
    for (const char* d : {"etc", "etc/ppd", "spool", "spool/tmp", "cache", "state", "log",
                          "serverbin", "serverbin/backend", "jobs"})
        fs::create_directory(dir_ + "/" + d, ec);
    for (const char* link : serverbin_links) {
        std::string target = std::string(system_serverbin) + "/" + link;
        if (fs::exists(target))
            fs::create_directory_symlink(target, dir_ + "/serverbin/" + link, ec);
    }

    const std::string stub = read_file(std::string(LUME_SUPPORT_DIR) + "/cups/stub_backend.sh");
    if (stub.empty()) {
        error_ = "stub back end script not found";
        return false;
    }
    for (const char* scheme : stub_schemes) {
        if (!write_file(dir_ + "/serverbin/backend/" + scheme, stub, 0755)) {
            error_ = "cannot write back end " + std::string(scheme);
            return false;
        }
    }

    // Every path cupsd writes to lies inside the private folder; FileDevice Yes lets queues use
    // file: device URIs.
    const std::string files = "User lp\n"
                              "Group lp\n"
                              "SystemGroup root\n"
                              "ServerRoot "
        + dir_
        + "/etc\n"
          "ServerBin "
        + dir_
        + "/serverbin\n"
          "RequestRoot "
        + dir_
        + "/spool\n"
          "TempDir "
        + dir_
        + "/spool/tmp\n"
          "CacheDir "
        + dir_
        + "/cache\n"
          "StateDir "
        + dir_
        + "/state\n"
          "ErrorLog "
        + dir_
        + "/log/error_log\n"
          "AccessLog "
        + dir_
        + "/log/access_log\n"
          "PageLog "
        + dir_
        + "/log/page_log\n"
          "Printcap "
        + dir_
        + "/etc/printcap\n"
          "FileDevice Yes\n";
    if (!write_file(dir_ + "/etc/cups-files.conf", files, 0644)) {
        error_ = "cannot write cups-files.conf";
        return false;
    }
    return true;
}

bool CupsdFixture::launch()
{
    // cupsd.conf is written on each launch because it names the current port, which start()
    // changes between attempts.
    const std::string conf = "Listen 127.0.0.1:" + std::to_string(port_)
        + "\n"
          "Browsing No\n"
          "WebInterface No\n"
          "LogLevel info\n"
          // Every request in the access log, so tests can see a client's
          // requests arrive instead of sleeping.
          "AccessLogLevel all\n"
          "DefaultAuthType None\n"
          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
          // Job names and users are shown to every client, as the tests
          // read them without authenticating.
          "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
          "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n  <Limit All>\n    "
          "Order allow,deny\n    Allow all\n  </Limit>\n"
          "</Policy>\n";
    if (!write_file(dir_ + "/etc/cupsd.conf", conf, 0644)) {
        error_ = "cannot write cupsd.conf";
        return false;
    }

    // O_APPEND keeps the output of every attempt; if the open fails, log is -1 and spawn sends
    // output to /dev/null.
    int log = ::open((dir_ + "/log/cupsd.out").c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and stop() can signal and
    // reap it.
    pid_ = spawn({"/usr/sbin/cupsd", "-f", "-c", dir_ + "/etc/cupsd.conf", "-s",
                  dir_ + "/etc/cups-files.conf"},
                 log);
    if (log >= 0)
        ::close(log);
    if (pid_ < 0) {
        error_ = "fork failed";
        return false;
    }

    // Up to 300 probes, 50 ms apart, over 15 s.
    for (int waited = 0; waited < 15000; waited += 50) {
        int status;
        // cupsd already ended, for example when its port was taken; pid_ -1 tells stop() nothing
        // is left to kill, and start() tries a fresh port.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "cupsd exited at start:\n" + read_file(dir_ + "/log/cupsd.out") + errorLog();
            return false;
        }
        if (port_answers(port_))
            return true;
        sleep_ms(50);
    }
    error_ = "cupsd did not answer:\n" + errorLog();
    // stop() kills the silent cupsd and removes dir_, which is how start() knows to give up.
    stop();
    return false;
}

bool CupsdFixture::start()
{
    // A scheduler already running is kept as it is.
    if (pid_ > 0)
        return true;
    if (!prepareFiles())
        return false;
    // Another program may take the port between our probe and cupsd's
    // bind; a fresh port then does.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = free_port();
        if (port <= 0) {
            error_ = "no free port";
            return false;
        }
        pointClientsAt(port);
        if (launch())
            return true;
        // dir_ is empty only after stop() removed the files, so no later attempt could launch.
        if (dir_.empty())
            return false;
    }
    return false;
}

bool CupsdFixture::startDead()
{
    // Any running scheduler and its files go; clients are then aimed at a port that was free a
    // moment ago, where nothing answers.
    stop();
    int port = free_port();
    if (port <= 0) {
        error_ = "no free port";
        return false;
    }
    pointClientsAt(port);
    return true;
}

void CupsdFixture::stop()
{
    if (pid_ > 0) {
        // SIGTERM first for an orderly shutdown, checked every 20 ms for up to 10 s before SIGKILL
        // and a blocking reap.
        kill(pid_, SIGTERM);
        int status;
        bool gone = false;
        for (int waited = 0; waited < 10000 && !gone; waited += 20) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            // ECHILD means the child is already reaped, so there is nothing left to wait for.
            gone = r == pid_ || (r < 0 && errno == ECHILD);
            if (!gone)
                sleep_ms(20);
        }
        if (!gone) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        // With the folder gone, errorLog() returns empty and requestsLogged() returns 0.
        remove_tree(dir_);
        dir_.clear();
    }
}

std::string CupsdFixture::errorLog() const
{
    return dir_.empty() ? std::string() : read_file(dir_ + "/log/error_log");
}

int CupsdFixture::requestsLogged(const std::string& operation) const
{
    const std::string log = dir_.empty() ? std::string() : read_file(dir_ + "/log/access_log");
    int n = 0;
    // A space on each side makes the operation count only as a whole word, not inside a longer
    // name.
    for (size_t at = log.find(" " + operation + " "); at != std::string::npos;
         at = log.find(" " + operation + " ", at + 1))
        ++n;
    return n;
}

bool CupsdFixture::addQueue(const std::string& name, const std::string& deviceUri,
                            const std::string& makeAndModel)
{
    const std::string templ = read_file(std::string(LUME_SUPPORT_DIR) + "/cups/model.ppd.in");
    if (templ.empty()) {
        error_ = "PPD template not found";
        return false;
    }
    // Each queue gets its own numbered PPD, model1.ppd, model2.ppd and so on, so earlier queues
    // keep theirs.
    const std::string ppd = dir_ + "/etc/model" + std::to_string(++ppdCount_) + ".ppd";
    if (!write_file(ppd, replace_all(templ, "@MODEL@", makeAndModel), 0644)) {
        error_ = "cannot write " + ppd;
        return false;
    }
    // -E enables the queue and lets it accept jobs; -v sets the device URI and -P the PPD.
    return runOn("lpadmin", "-p", name, {"-E", "-v", deviceUri, "-P", ppd});
}

bool CupsdFixture::addQueues(const QueueTable& queues)
{
    // Stops at the first failure; queues added before it remain.
    for (const QueueEntry& q : queues)
        if (!addQueue(q.name, q.uri, q.model))
            return false;
    return true;
}

bool CupsdFixture::removeQueue(const std::string& name)
{
    return runOn("lpadmin", "-x", name);
}

bool CupsdFixture::setDefault(const std::string& name)
{
    return runOn("lpadmin", "-d", name);
}

bool CupsdFixture::runOn(const std::string& tool, const std::string& option,
                         const std::string& name, const std::vector<std::string>& more)
{
    // -h with this scheduler's address makes every tool talk to it and not to the system's.
    std::vector<std::string> argv = {tool, "-h", server(), option, name};
    argv.insert(argv.end(), more.begin(), more.end());
    std::string out;
    if (run(argv, &out) != 0) {
        error_ = tool + " " + option + " " + name + ": " + out;
        return false;
    }
    return true;
}

int CupsdFixture::submitJob(const std::string& queue, const std::string& title, int copies,
                            size_t bytes)
{
    const std::string file = dir_ + "/jobs/data" + std::to_string(++jobFileCount_);
    std::string data(bytes, '\0');
    // Repeating A to Z gives printable data; 28 bytes end in "ZAB".
    for (size_t i = 0; i < bytes; ++i)
        data[i] = char('A' + i % 26);
    if (!write_file(file, data, 0644)) {
        error_ = "cannot write " + file;
        return -1;
    }
    std::string out;
    int rc = run({"lp", "-h", server(), "-d", queue, "-o", "raw", "-t", title, "-n",
                  std::to_string(copies), file},
                 &out);
    // "request id is QUEUE-ID (1 file(s))"
    size_t at = out.find("request id is ");
    size_t end = at == std::string::npos ? at : out.find(" (", at);
    // The id follows the last dash before " (": "request id is my-queue-12 (1 file(s))" gives 12,
    // even when the queue name holds dashes.
    size_t dash = end == std::string::npos ? end : out.rfind('-', end);
    // A dash before "request id is" means the queue-id part held none.
    if (rc != 0 || dash == std::string::npos || dash < at) {
        error_ = "lp -d " + queue + ": " + out;
        return -1;
    }
    int id = atoi(out.c_str() + dash + 1);
    // The id is returned only once the queue shows processing, so the stub back end has the job.
    if (!waitForState(queue, IPP_PSTATE_PROCESSING)) {
        error_ = "queue " + queue + " did not start job " + std::to_string(id) + "\n" + errorLog();
        return -1;
    }
    return id;
}

bool CupsdFixture::cancelJobs(const std::string& queue)
{
    if (!runOn("cancel", "-a", queue))
        return false;
    if (!waitForState(queue, IPP_PSTATE_IDLE)) {
        error_ = "queue " + queue + " did not become idle";
        return false;
    }
    return true;
}

bool CupsdFixture::cancelJob(const std::string& queue, int id)
{
    std::string out;
    if (run({"cancel", "-h", server(), std::to_string(id)}, &out) != 0) {
        error_ = "cancel " + std::to_string(id) + ": " + out;
        return false;
    }
    if (!waitForState(queue, IPP_PSTATE_IDLE)) {
        error_ = "queue " + queue + " did not become idle";
        return false;
    }
    return true;
}

int CupsdFixture::printerState(const std::string& queue)
{
    // Its own connection, so the default one of the code under test stays
    // as it is.
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    if (!http)
        return -1;
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", port_,
                     "/printers/%s", queue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state");
    ipp_t* response = cupsDoRequest(http, request, "/");
    // -1 when no response came or it lacked printer-state; otherwise the IPP enum value, such as
    // IPP_PSTATE_IDLE or IPP_PSTATE_PROCESSING.
    int state = -1;
    if (response) {
        ipp_attribute_t* attr = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
        if (attr)
            state = ippGetInteger(attr, 0);
        ippDelete(response);
    }
    httpClose(http);
    return state;
}

bool CupsdFixture::waitForState(const std::string& queue, int state, int timeoutMs)
{
    // A check every 50 ms; timeoutMs 0 still makes one check, and 1000 makes 21.
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (printerState(queue) == state)
            return true;
        sleep_ms(50);
    }
    return false;
}

}  // namespace lume_test
