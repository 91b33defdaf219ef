// Runs the real lumetray program as a child process in its own mount
// namespace, where /tmp, /var/run/lock, /etc/passwd and /etc/nsswitch.conf
// are files of a private temporary folder. Runs therefore never share a lock
// file or a log file name with each other or with anything else on the
// machine, and the test sees every file a run leaves behind.
#pragma once

#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

// The private folder of one or more runs. What a run sees as /tmp is
// tmp(), as /var/run/lock is lock(). The program is a copy under the given
// file name in /tmp/bin, so the lock file names carry that name.
class TrayRoot {
public:
    explicit TrayRoot(const std::string& exe_name);
    TrayRoot(const TrayRoot&) = delete;
    TrayRoot& operator=(const TrayRoot&) = delete;

    const std::string& dir() const { return temp_.path(); }
    std::string tmp() const { return dir() + "/tmp"; }
    std::string lock() const { return dir() + "/lock"; }
    const std::string& exe_name() const { return exe_name_; }

    // The home directory that the password database gives root in a run
    // (a path as the run sees it), or no entry for root at all.
    void set_root_home(std::optional<std::string> home);

    // Log files "Marlix WEX_*.log" in the private /tmp, by name.
    std::vector<std::string> log_files() const;

private:
    lume_test::TempDir temp_ {"lumeapp-"};
    std::string exe_name_;
};

struct TrayOptions {
    std::vector<std::string> args;
    std::vector<std::string> env;  // "NAME=value" added; "NAME" alone removes it
    bool read_only_lock = false;   // /var/run/lock mounted read-only
    bool hold_stderr = false;      // stderr is a full pipe until release_stderr()
    // False for a run whose exit is timed: LeakSanitizer's scan at exit
    // costs far more than the program's own shutdown under load, and
    // other runs check the leaks.
    bool check_leaks = true;
};

class TrayProcess {
public:
    TrayProcess(const TrayRoot& root, const TrayOptions& options = {});
    ~TrayProcess();  // kills a run that is still going
    TrayProcess(const TrayProcess&) = delete;
    TrayProcess& operator=(const TrayProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the end; the raw wait status.
    int wait();
    // Waits until the log holds the complete banner; false when the run
    // ended (or hung) first. Returns the log's path in *log.
    bool wait_for_banner(std::string* log);
    void release_stderr();

    // Complete once wait() has returned.
    std::string out;
    std::string err;

private:
    void start_drain();

    const TrayRoot& root_;
    pid_t pid_ = -1;
    int status_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::thread drain_;
};

// The banner that start-up writes, as computed here from the same commands.
std::string expected_banner();

using lume_test::read_file;
// True when another holder has an exclusive flock on the file.
bool is_locked(const std::string& path);
