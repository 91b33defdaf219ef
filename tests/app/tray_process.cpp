// Child-process runs of lumetray in a private mount namespace.
#include "tests/app/tray_process.h"

#include "tests/support/child_launcher.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Any fixture set-up failure aborts the whole test program with the errno text, instead of failing
// a single test.
void must(bool ok, const std::string& what)
{
    if (!ok) {
        fprintf(stderr, "fixture: %s: %s\n", what.c_str(), strerror(errno));
        abort();
    }
}

// Reads the whole source, writes it over the target, then sets the mode with chmod, so the final
// mode does not depend on the umask applied at creation.
void copy_file(const std::string& from, const std::string& to, mode_t mode)
{
    std::string bytes;
    must(lume_test::read_file(from, &bytes), "open " + from);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    // The stream is checked after close, so an error that only shows when the buffer is flushed at
    // close is still caught.
    must(bool(out), "write " + to);
    must(chmod(to.c_str(), mode) == 0, "chmod " + to);
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    must(bool(out), "write " + path);
}

// Copies the environment, applies the changes (after a default that
// leaves the run without a scheduler), and rewrites an LSan
// suppressions path to a copy inside the private /tmp (the real /tmp is
// hidden from the run).
std::vector<std::string> child_env(const TrayRoot& root, const std::vector<std::string>& changes,
                                   bool check_leaks)
{
    // The run lists the CUPS queues at start; unless a test names a
    // scheduler, it gets none, so no printer of the machine enters its log.
    std::vector<std::string> all
        = {"QT_QPA_PLATFORM=offscreen", "CUPS_SERVER=/nonexistent/lume-no-cupsd.sock"};
    // The test's changes come after the defaults, so each of them is applied after the matching
    // default.
    all.insert(all.end(), changes.begin(), changes.end());
    std::vector<std::string> env = lume_test::environment_with(all);
    // Full allocation stacks, so leak suppressions can name Qt's own set-up
    // frame instead of all of Qt (the fast unwinder stops at Qt's frames).
    // The last value of an option counts.
    const std::string added = std::string("fast_unwind_on_malloc=0:malloc_context_size=16")
        + (check_leaks ? "" : ":detect_leaks=0");
    // An existing ASAN_OPTIONS gets the extra options appended, so they win over the caller's own
    // values; without one, a new variable carries them.
    bool asan = false;
    for (auto& e : env) {
        if (e.compare(0, 13, "ASAN_OPTIONS=") == 0) {
            e += ":" + added;
            asan = true;
        }
    }
    if (!asan)
        env.push_back("ASAN_OPTIONS=" + added);
    for (auto& e : env) {
        if (e.compare(0, 13, "LSAN_OPTIONS=") != 0)
            continue;
        const size_t at = e.find("suppressions=");
        if (at == std::string::npos)
            continue;
        // 13 is the length of "suppressions=". For
        // "LSAN_OPTIONS=suppressions=/x/l.supp:verbosity=1", file is "/x/l.supp"; with no ':'
        // after it, npos takes the rest of the string. The path is replaced by where the copy
        // appears inside the run, whose /tmp is the root's tmp folder.
        const size_t start = at + 13;
        const size_t end = e.find(':', start);
        const std::string file = e.substr(start, end == std::string::npos ? end : end - start);
        copy_file(file, root.tmp() + "/bin/lsan.supp", 0644);
        e.replace(start, file.size(), "/tmp/bin/lsan.supp");
    }
    return env;
}

// Only write and _exit, so it can run in the forked child; status 127 marks a set-up failure
// rather than an exit of the program itself.
void child_fail(const char* what)
{
    const char* e = strerror(errno);
    ssize_t n = write(2, what, strlen(what));
    n = write(2, ": ", 2);
    n = write(2, e, strlen(e));
    n = write(2, "\n", 1);
    (void)n;
    _exit(127);
}

// Returns the command's first line with its newline (at most 511 bytes), or an empty string when
// popen fails or there is no output; "e" makes the pipe close-on-exec.
std::string first_line(const char* command)
{
    FILE* p = popen(command, "re");
    if (!p)
        return {};
    char buf[512] = {};
    std::string line;
    if (fgets(buf, sizeof(buf), p))
        line = buf;
    pclose(p);
    return line;
}
}  // namespace

// Builds the tree that the run sees: tmp becomes its /tmp (sticky and world-writable like the real
// one) holding bin with the executable under the test's name and home/.config, and lock becomes
// /var/run/lock.
TrayRoot::TrayRoot(const std::string& exe_name) : exe_name_(exe_name)
{
    must(temp_.ok(), "mkdtemp");
    // mkdtemp creates the folder with mode 0700; 0755 lets the run read the tree.
    must(chmod(dir().c_str(), 0755) == 0, "chmod root");
    for (const char* sub : {"/tmp", "/tmp/bin", "/tmp/home", "/tmp/home/.config", "/lock"})
        must(mkdir((dir() + sub).c_str(), 0755) == 0, "mkdir");
    must(chmod(tmp().c_str(), 01777) == 0 && chmod(lock().c_str(), 01777) == 0, "chmod");
    copy_file(LUMETRAY_EXE, tmp() + "/bin/" + exe_name, 0755);

    // Only local files answer passwd look-ups in a run.
    std::ifstream ns("/etc/nsswitch.conf");
    std::string line, conf;
    while (std::getline(ns, line))
        if (line.compare(0, 7, "passwd:") != 0)
            conf += line + "\n";
    // Every host line except passwd is kept, and passwd is read only from the bind-mounted file.
    write_file(dir() + "/nsswitch.conf", conf + "passwd: files\n");
    set_root_home("/tmp/home");
}

// An empty home writes no root entry at all, so the run has to fall back to $HOME; entries for
// other users are copied from the host.
void TrayRoot::set_root_home(std::optional<std::string> home)
{
    std::ifstream in("/etc/passwd");
    std::string line, text;
    if (home)
        text = "root:x:0:0:root:" + *home + ":/bin/sh\n";
    while (std::getline(in, line))
        if (line.compare(0, 5, "root:") != 0)
            text += line + "\n";
    write_file(dir() + "/passwd", text);
}

// Returns bare names, not paths, in readdir order; the size check keeps the ".log" comparison
// inside the name.
std::vector<std::string> TrayRoot::log_files() const
{
    std::vector<std::string> names;
    if (DIR* d = opendir(tmp().c_str())) {
        while (struct dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.compare(0, 11, "Marlix WEX_") == 0 && n.size() > 4
                && n.compare(n.size() - 4, 4, ".log") == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// Every string and pointer array is built before the fork, because the child makes only system
// calls.
TrayProcess::TrayProcess(const TrayRoot& root, const TrayOptions& options) : root_(root)
{
    std::vector<std::string> argv_s {"/tmp/bin/" + root.exe_name()};
    argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_s = child_env(root, options.env, options.check_leaks);
    std::vector<char*> argv = lume_test::c_strings(argv_s);
    std::vector<char*> envp = lume_test::c_strings(env_s);
    const std::string exe = argv_s[0];
    const std::string tmp = root.tmp(), lock = root.lock();
    const std::string passwd = root.dir() + "/passwd", nss = root.dir() + "/nsswitch.conf";

    int out_pipe[2], err_pipe[2];
    must(pipe2(out_pipe, O_CLOEXEC) == 0 && pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
    // The first loop writes 4096-byte blocks until the pipe refuses one; the second adds single
    // bytes until not even one fits. Blocking mode is then restored on the shared open file
    // description, so the child's write waits instead of failing.
    if (options.hold_stderr) {
        // Fill the pipe so the run's first write to stderr blocks.
        fcntl(err_pipe[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, '#');
        while (write(err_pipe[1], filler.data(), filler.size()) > 0) { }
        while (write(err_pipe[1], "#", 1) > 0) { }
        fcntl(err_pipe[1], F_SETFL, 0);
    }

    // Tied to this program: a run outlives no crashed or timed-out test.
    pid_ = lume_test::fork_tied_child();
    must(pid_ >= 0, "fork");
    // The mounts are made private first, so none of the binds below reach the host's namespace.
    if (pid_ == 0) {
        // Only system calls from here on: the test may run other threads.
        if (unshare(CLONE_NEWNS) != 0)
            child_fail("unshare");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            child_fail("make private");
        if (mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0
            || mount(nss.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0
            || mount(lock.c_str(), "/var/run/lock", nullptr, MS_BIND, nullptr) != 0)
            child_fail("bind");
        // The remount changes only this bind, not the folder behind it.
        if (options.read_only_lock
            && mount(nullptr, "/var/run/lock", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)
                != 0)
            child_fail("read-only");
        // Last: the other sources may live under the real /tmp.
        if (mount(tmp.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0)
            child_fail("bind /tmp");
        // dup2 leaves the new descriptors without O_CLOEXEC, so only 0, 1 and 2 survive execve.
        int null_fd = lume_test::child_open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_pipe[1], 1) < 0
            || dup2(err_pipe[1], 2) < 0 || chdir("/") != 0)
            child_fail("set up");
        execve(exe.c_str(), argv.data(), envp.data());
        child_fail("execve");
    }
    // With the write ends closed here, the reads see end of file once the run and anything that
    // inherited its output are gone.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    // With hold_stderr the pipe stays full until release_stderr or wait starts the drain.
    if (!options.hold_stderr)
        start_drain();
}

// A run that was never reaped is killed and reaped; the drain thread is joined before its
// descriptors are closed.
TrayProcess::~TrayProcess()
{
    if (status_ == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
    if (drain_.joinable())
        drain_.join();
    if (out_fd_ >= 0)
        close(out_fd_);
    if (err_fd_ >= 0)
        close(err_fd_);
}

// A single thread reads both pipes into out and err; a pipe that reaches end of file or a read
// error drops out of the poll set, and the thread ends when both have. Both strings are complete
// only once wait has joined the thread.
void TrayProcess::start_drain()
{
    drain_ = std::thread([this] {
        struct pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        std::string* sinks[2] = {&out, &err};
        int open_count = 2;
        char buf[4096];
        while (open_count > 0) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !fds[i].revents)
                    continue;
                ssize_t n = read(fds[i].fd, buf, sizeof(buf));
                if (n > 0) {
                    sinks[i]->append(buf, size_t(n));
                } else {
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
    });
}

// Starting the drain empties the filler, which lets a run held in its write go on.
void TrayProcess::release_stderr()
{
    if (!drain_.joinable())
        start_drain();
}

// status_ stays -1 until the run is reaped; after that waitpid cannot report it again, so the
// cached status answers.
bool TrayProcess::running()
{
    if (status_ != -1)
        return false;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

// Returns the raw waitpid status, for WIFEXITED and WEXITSTATUS; joining the drain makes out and
// err complete.
int TrayProcess::wait()
{
    // A run that hangs is killed after a minute, so a fault shows as a
    // failed status instead of a stuck test.
    if (!lume_test::wait_until([this] { return !running(); }, std::chrono::seconds(60),
                               std::chrono::milliseconds(10))) {
        fprintf(stderr, "fixture: run %d hangs, killed\n", int(pid_));
        kill(pid_, SIGKILL);
        int st;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) { }
        status_ = st;
    }
    release_stderr();
    if (drain_.joinable())
        drain_.join();
    return status_;
}

// Succeeds once exactly one log file exists and holds at least as many bytes as the banner,
// comparing size only; a run that ends first makes it return false at once. log receives the
// file's path on the test's side.
bool TrayProcess::wait_for_banner(std::string* log)
{
    const std::string banner = expected_banner();
    bool found = false;
    lume_test::wait_until(
        [&] {
            const auto logs = root_.log_files();
            if (logs.size() == 1) {
                const std::string path = root_.tmp() + "/" + logs[0];
                if (read_file(path).size() >= banner.size()) {
                    *log = path;
                    found = true;
                }
            }
            return found || !running();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(20));
    return found;
}

// Built from the host's own uname and /etc/issue; each first line keeps its newline, so each is
// followed by an empty line.
std::string expected_banner()
{
    return "--------Marlix WEX v1.26-23-------\n" + first_line("uname -a") + "\n"
        + first_line("cat /etc/issue") + "\n\n" + "\n";
}

// O_NOFOLLOW makes a symlink count as not locked. The lock counts as held only when flock fails
// with EWOULDBLOCK; any other failure counts as not locked.
bool is_locked(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also drops the lock when this call got it
    return held;
}
