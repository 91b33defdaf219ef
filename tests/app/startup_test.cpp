// The lumetray program's start-up and shutdown, seen from outside: lock
// files, log file, configuration folder, standard output and exit status.
#include "tests/app/tray_process.h"
#include "tests/support/child_launcher.h"
#include "tests/support/syscall_state.h"

#include "app/startup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Regular file with mode 0666.
bool is_lock_file(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0666;
}

bool exited_with(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// The log without the lines that the window writes as printer lists come
// and go (this suite is about start-up and shutdown, not the window).
std::string start_stop_lines(const std::string& log)
{
    static const char* const window[]
        = {"no printers", "Enter in MainWindow::", "set current printer:", "tray"};
    std::string kept;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(at, end - at);
        bool drop = false;
        for (const char* prefix : window)
            drop = drop || line.compare(0, strlen(prefix), prefix) == 0;
        if (!drop)
            kept += line;
        at = end;
    }
    return kept;
}

std::string utc_stamp(time_t t)
{
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof(buf), "%Y%m%d%H%M%S", &tm);
    return buf;
}

// Starts a run, waits for its banner, asks it to stop with SIGINT and
// checks that it ends cleanly with "SIGINT quit" after the banner.
void run_and_interrupt(TrayProcess* tray)
{
    std::string log;
    ASSERT_TRUE(tray->wait_for_banner(&log)) << tray->err;
    ASSERT_EQ(kill(tray->pid(), SIGINT), 0);
    EXPECT_TRUE(exited_with(tray->wait(), 0)) << tray->err;
    EXPECT_EQ(start_stop_lines(read_file(log)), expected_banner() + "SIGINT quit\n");
}
}  // namespace

// A normal start: lock in /var/run/lock named after the executable, the log
// with its banner, SIGINT ends the run with status 0. "-test" and "-hide"
// change none of that ("-hide" only keeps the window from showing).
TEST(Startup, StartsLocksLogsAndStopsOnSigint)
{
    const std::vector<std::vector<std::string>> arg_cases {
        {}, {"-test"}, {"-hide"}, {"-x", "-Test"}};
    int i = 0;
    for (const auto& args : arg_cases) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        TrayRoot root("tray-run" + std::to_string(i++));
        const time_t before = time(nullptr);
        TrayOptions options;
        options.args = args;
        TrayProcess tray(root, options);
        std::string log;
        ASSERT_TRUE(tray.wait_for_banner(&log)) << tray.err;
        const time_t after = time(nullptr);

        const std::string lock = root.lock() + "/marlix_locker" + root.exe_name();
        EXPECT_TRUE(is_lock_file(lock));
        EXPECT_TRUE(is_locked(lock));
        EXPECT_FALSE(exists(root.tmp() + "/marlix_locker_" + root.exe_name()));

        const std::string name = log.substr(log.rfind('/') + 1);
        ASSERT_EQ(name.size(), 29u) << name;
        const std::string stamp = name.substr(11, 14);
        EXPECT_EQ(name.substr(0, 11) + name.substr(25), "Marlix WEX_.log");
        EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << name;
        EXPECT_GE(stamp, utc_stamp(before));
        EXPECT_LE(stamp, utc_stamp(after));
        EXPECT_TRUE(is_lock_file(log));

        ASSERT_EQ(kill(tray.pid(), SIGINT), 0);
        EXPECT_TRUE(exited_with(tray.wait(), 0)) << tray.err;
        EXPECT_EQ(start_stop_lines(read_file(log)), expected_banner() + "SIGINT quit\n");
        EXPECT_EQ(tray.out, "");
        EXPECT_NE(tray.err.find("configfile=/tmp/home/.config//marlix/config.xml\n"),
                  std::string::npos)
            << tray.err;
        // The lock ends with the run; the file stays.
        EXPECT_TRUE(is_lock_file(lock));
        EXPECT_FALSE(is_locked(lock));
    }
}

TEST(Startup, SecondInstanceSaysAppIsRunningAndLeavesTheFirstAlone)
{
    TrayRoot root("tray-twice");
    TrayProcess first(root);
    std::string log;
    ASSERT_TRUE(first.wait_for_banner(&log)) << first.err;

    TrayProcess second(root);
    EXPECT_TRUE(exited_with(second.wait(), 0)) << second.err;
    EXPECT_EQ(second.out, "App is running");
    EXPECT_EQ(second.err.find("configfile="), std::string::npos) << second.err;

    EXPECT_TRUE(first.running());
    EXPECT_EQ(root.log_files().size(), 1u);
    EXPECT_EQ(start_stop_lines(read_file(log)), expected_banner());
    EXPECT_TRUE(is_locked(root.lock() + "/marlix_locker" + root.exe_name()));

    ASSERT_EQ(kill(first.pid(), SIGINT), 0);
    EXPECT_TRUE(exited_with(first.wait(), 0)) << first.err;
    EXPECT_EQ(start_stop_lines(read_file(log)), expected_banner() + "SIGINT quit\n");
}

TEST(Startup, AutostartEndsBeforeLockAndLogButMakesTheConfigFolder)
{
    TrayRoot root("tray-auto");
    TrayOptions options;
    options.args = {"-hide", "-autostart"};
    TrayProcess tray(root, options);
    EXPECT_TRUE(exited_with(tray.wait(), 0)) << tray.err;
    EXPECT_TRUE(is_dir(root.tmp() + "/home/.config/marlix"));
    EXPECT_FALSE(exists(root.tmp() + "/home/.config/marlix/config.xml"));
    EXPECT_TRUE(root.log_files().empty());
    EXPECT_FALSE(exists(root.lock() + "/marlix_locker" + root.exe_name()));
    EXPECT_FALSE(exists(root.tmp() + "/marlix_locker_" + root.exe_name()));
    EXPECT_EQ(tray.out, "");
    EXPECT_EQ(tray.err.find("configfile="), std::string::npos) << tray.err;
}

// When /var/run/lock cannot hold the lock file, the lock moves to /tmp and
// the program runs normally; a second start then meets the /tmp lock.
TEST(Startup, LockFallsBackToTmp)
{
    enum Block { Directory, DanglingLink, LinkToFile, ReadOnly };
    for (Block block : {Directory, DanglingLink, LinkToFile, ReadOnly}) {
        SCOPED_TRACE(testing::Message() << "case " << block);
        TrayRoot root("tray-fallback" + std::to_string(block));
        const std::string first_path = root.lock() + "/marlix_locker" + root.exe_name();
        const std::string target = root.dir() + "/target";
        TrayOptions options;
        switch (block) {
        case Directory:
            ASSERT_EQ(mkdir(first_path.c_str(), 0755), 0);
            break;
        case DanglingLink:
            ASSERT_EQ(symlink("/tmp/nowhere", first_path.c_str()), 0);
            break;
        case LinkToFile: {
            int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "keep", 4), 4);
            close(fd);
            ASSERT_EQ(symlink(target.c_str(), first_path.c_str()), 0);
            break;
        }
        case ReadOnly:
            options.read_only_lock = true;
            break;
        }
        TrayProcess tray(root, options);
        std::string log;
        ASSERT_TRUE(tray.wait_for_banner(&log)) << tray.err;
        const std::string tmp_lock = root.tmp() + "/marlix_locker_" + root.exe_name();
        EXPECT_TRUE(is_lock_file(tmp_lock));
        EXPECT_TRUE(is_locked(tmp_lock));
        if (block == ReadOnly) {
            EXPECT_FALSE(exists(first_path));
        }
        if (block == LinkToFile) {
            struct stat st;
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(read_file(target), "keep");
        }

        // The /tmp lock held by another run: its error text, status 0.
        TrayProcess second(root, options);
        EXPECT_TRUE(exited_with(second.wait(), 0)) << second.err;
        EXPECT_EQ(second.out, strerror(EWOULDBLOCK));
        EXPECT_EQ(root.log_files().size(), 1u);

        ASSERT_EQ(kill(tray.pid(), SIGINT), 0);
        EXPECT_TRUE(exited_with(tray.wait(), 0)) << tray.err;
        EXPECT_EQ(start_stop_lines(read_file(log)), expected_banner() + "SIGINT quit\n");
        EXPECT_EQ(tray.out, "");
    }
}

TEST(Startup, NeitherLockUsableEndsWithTheErrorText)
{
    TrayRoot root("tray-nolock");
    ASSERT_EQ(mkdir((root.lock() + "/marlix_locker" + root.exe_name()).c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root.tmp() + "/marlix_locker_" + root.exe_name()).c_str(), 0755), 0);
    TrayProcess tray(root);
    EXPECT_TRUE(exited_with(tray.wait(), 0)) << tray.err;
    EXPECT_EQ(tray.out, strerror(EISDIR));
    EXPECT_TRUE(root.log_files().empty());
}

// An executable name too long for a 256-byte lock path: no lock can be
// named, so the run refuses to start.
TEST(Startup, ExecutableNameTooLongForTheLockPath)
{
    TrayRoot root(std::string(240, 'n'));
    TrayProcess tray(root);
    EXPECT_TRUE(exited_with(tray.wait(), 0)) << tray.err;
    EXPECT_EQ(tray.out, strerror(ENAMETOOLONG));
    EXPECT_TRUE(root.log_files().empty());
}

// The configuration file path that start-up reports, from the password
// database's home directory (or $HOME for a user without an entry).
TEST(Startup, ConfigFileFromHomeDirectory)
{
    const std::string dir240 = "/tmp/" + std::string(240, 'h');  // folder fits, file name does not
    struct Case {
        std::optional<std::string> home;  // root's entry; none when empty
        std::vector<std::string> env;
        std::string make_config;  // ".config" folder created here (path as the run sees it)
        std::string config_file;
        std::string created;  // folder expected to exist afterwards
    };
    const std::vector<Case> cases {
        {"/tmp/home", {}, "", "/tmp/home/.config//marlix/config.xml", "/tmp/home/.config/marlix"},
        {"/tmp/bare", {}, "", "/tmp/common_config.conf", ""},
        {std::nullopt,
         {"HOME=/tmp/h2"},
         "/tmp/h2",
         "/tmp/h2/.config//marlix/config.xml",
         "/tmp/h2/.config/marlix"},
        {std::nullopt, {"HOME"}, "", "/tmp/common_config.conf", ""},
        {"/tmp/" + std::string(1100, 'x'), {}, "", "/tmp/common_config.conf", ""},
        {dir240, {}, dir240, "/tmp/common_config.conf", dir240 + "/.config/marlix"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        TrayRoot root("tray-config" + std::to_string(i++));
        root.set_root_home(c.home);
        const auto real = [&root](const std::string& p) { return root.tmp() + p.substr(4); };
        if (c.home)
            mkdir(real(*c.home).c_str(), 0755);
        if (!c.make_config.empty()) {
            mkdir(real(c.make_config).c_str(), 0755);
            ASSERT_EQ(mkdir(real(c.make_config + "/.config").c_str(), 0755), 0);
        }
        TrayOptions options;
        options.env = c.env;
        TrayProcess tray(root, options);
        run_and_interrupt(&tray);
        EXPECT_NE(tray.err.find("configfile=" + c.config_file + "\n"), std::string::npos)
            << tray.err;
        if (!c.created.empty()) {
            EXPECT_TRUE(is_dir(real(c.created)));
        }
    }
}

// A SIGINT that arrives after the handler is installed but before the event
// loop runs still ends the run, once the loop starts. The run is held in its
// first write to a full stderr pipe while the signal arrives.
TEST(Startup, SigintBeforeTheEventLoopIsNotLost)
{
    TrayRoot root("tray-early");
    TrayOptions options;
    options.hold_stderr = true;
    TrayProcess tray(root, options);
    ASSERT_TRUE(lume_test::wait_blocked_in(tray.pid(), tray.pid(), SYS_write, 2));
    EXPECT_TRUE(root.log_files().empty());
    ASSERT_EQ(kill(tray.pid(), SIGINT), 0);
    tray.release_stderr();
    EXPECT_TRUE(exited_with(tray.wait(), 0)) << tray.err;
    const auto logs = root.log_files();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(start_stop_lines(read_file(root.tmp() + "/" + logs[0])),
              expected_banner() + "SIGINT quit\n");
}

// exitApp releases the single-instance lock; with true it also deletes
// /tmp/wex_scan. Run in a child with a private /tmp.
TEST(Startup, ExitAppReleasesTheLockAndOptionallyTheScanFile)
{
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove);
        TrayRoot root("unused");
        const std::string lock = root.tmp() + "/app.lock";
        pid_t pid = lume_test::fork_tied_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (unshare(CLONE_NEWNS) != 0
                || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || mount(root.tmp().c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0)
                _exit(10);
            int fd = open("/tmp/wex_scan", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                _exit(11);
            close(fd);
            if (app_file_locker.trylock("/tmp/app.lock") != 0)
                _exit(12);
            FileLocker other;
            if (other.trylock("/tmp/app.lock") != -1)
                _exit(13);
            if (exitApp(remove) != 0)
                _exit(14);
            if (other.trylock("/tmp/app.lock") != 0)
                _exit(15);
            _exit(0);
        }
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(exited_with(status, 0)) << status;
        EXPECT_EQ(exists(root.tmp() + "/wex_scan"), !remove);
        EXPECT_TRUE(is_lock_file(lock));
    }
}
