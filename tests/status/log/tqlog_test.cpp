// The process-wide log: closed until opened, its time-stamped name, its
// mode, refusal of links and non-regular files, and writers in several
// threads and processes whose calls never mix.
#include "status/log/tqlog.h"
#include "tests/support/child_launcher.h"
#include "tests/support/log_capture.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
void open_process_log()
{
    lume_test::LogCapture::instance();
}

int log_to(TqLog& log, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = log.log(format, &ap);
    va_end(ap);
    return n;
}

// The file's text, "<missing>" when it cannot be read.
std::string read_file(const std::string& path)
{
    std::string text;
    return lume_test::read_file(path, &text) ? text : "<missing>";
}

std::vector<std::string> tmp_entries_starting_with(const std::string& prefix)
{
    std::vector<std::string> found;
    if (DIR* d = opendir("/tmp")) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

// Restores the log globals and the umask a test changes.
struct SavedLogGlobals {
    const char* file = log_file;
    const char* app = log_app_name;
    ~SavedLogGlobals()
    {
        log_file = file;
        log_app_name = app;
    }
};

}  // namespace

// Exit status 0 when the log, never opened in this process, refuses to
// write and leaves no file; else the number of the first failed check.
[[noreturn]] static void check_closed_log_and_exit()
{
    const std::string app = "lumelogclosed" + std::to_string(getpid());
    log_app_name = app.c_str();
    int failed = 0;
    if (tqlog("%s", "nothing") != -1)
        failed = 1;
    else if (tqlog("\n") != -1)
        failed = 2;
    else if (strcmp(log_file, "/dev/stderr") != 0)
        failed = 3;
    else if (!tmp_entries_starting_with(app).empty())
        failed = 4;
    _exit(failed);
}

// Other tests open the log, so the check runs in a fresh run of this
// program (the threadsafe death-test style re-executes it) where nothing
// opened it yet, whatever the order of the tests.
TEST(ProcessLog, ClosedBeforeInit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_closed_log_and_exit(), ::testing::ExitedWithCode(0), "");
}

TEST(LogFile, NamedFromUtcStartTimeWithModeForAll)
{
    SavedLogGlobals saved;
    const std::string app = "lumelog" + std::to_string(getpid());
    log_app_name = app.c_str();
    log_file = "/dev/stderr";
    // A zone far from UTC shows that the name does not use local time.
    const char* oldTz = getenv("TZ");
    std::string keepTz = oldTz ? oldTz : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    mode_t oldMask = umask(077);

    time_t before = time(nullptr);
    TqLog log;
    log.init();
    time_t after = time(nullptr);
    umask(oldMask);
    if (oldTz)
        setenv("TZ", keepTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    const std::string path = tmp_filename;
    EXPECT_EQ(log_file, static_cast<const char*>(tmp_filename));
    bool matched = false;
    for (time_t t = before; t <= after; ++t) {
        struct tm u;
        gmtime_r(&t, &u);
        char expected[256];
        snprintf(expected, sizeof(expected), "/tmp/%s_%04d%02d%02d%02d%02d%02d.log", app.c_str(),
                 u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec);
        matched = matched || path == expected;
    }
    EXPECT_TRUE(matched) << path;

    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u);

    EXPECT_EQ(log_to(log, "%s v%s", "first", "1"), 8);
    EXPECT_EQ(read_file(path), "first v1");

    // A second start within the same second takes the same name and
    // empties the file.
    TqLog second;
    second.init();
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(log_to(second, "again"), 5);
    EXPECT_EQ(read_file(path), "again");
    unlink(path.c_str());
}

TEST(LogFile, LinksAndNonRegularFilesAreNotOpened)
{
    SavedLogGlobals saved;
    lume_test::TempDir dir("lume_tqlog_");
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("target");
    {
        FILE* f = fopen(target.c_str(), "we");
        fputs("keep", f);
        fclose(f);
    }
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = dir.file("link.log");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir.file("fifo.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.log");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string missing = dir.file("missing/x.log");

    for (const std::string& path : {link, fifo, folder, missing}) {
        SCOPED_TRACE(path);
        log_file = path.c_str();
        TqLog log;
        log.init();  // must not block on the fifo
        EXPECT_EQ(log_to(log, "text"), -1);
    }
    EXPECT_EQ(read_file(target), "keep");
    struct stat st;
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

namespace {
// Every line of `text` must read "<who> <n> <payload>"; returns the lines
// per writer in order, or fails.
std::map<std::string, std::vector<int>> writers_of(const std::string& text,
                                                   const std::string& payload)
{
    std::map<std::string, std::vector<int>> seen;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string who, rest;
        int n = -1;
        words >> who >> n >> rest;
        EXPECT_EQ(rest, payload) << "mixed line: " << line;
        if (rest != payload)
            break;
        seen[who].push_back(n);
    }
    return seen;
}

std::string make_payload()
{
    return std::string(300, 'p') + std::string(300, 'q');
}
}  // namespace

TEST(ProcessLog, ThreadsNeverMixOneCall)
{
    open_process_log();
    const std::string payload = make_payload();
    const int threads = 8, lines = 200;
    lume_test::LogMark mark;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < lines; ++i) {
                int n = tqlog("t%d %d %s\n", t, i, payload.c_str());
                ASSERT_GT(n, int(payload.size()));
            }
        });
    for (auto& th : pool)
        th.join();

    auto seen = writers_of(mark.since(), payload);
    ASSERT_EQ(seen.size(), size_t(threads));
    for (auto& [who, numbers] : seen) {
        ASSERT_EQ(numbers.size(), size_t(lines)) << who;
        for (int i = 0; i < lines; ++i)
            EXPECT_EQ(numbers[size_t(i)], i) << who;
    }
}

TEST(ProcessLog, ForkedProcessesNeverMixOneCall)
{
    open_process_log();
    const std::string payload = make_payload();
    const int children = 4, lines = 200;
    lume_test::LogMark mark;
    std::vector<pid_t> pids;
    for (int c = 0; c < children; ++c) {
        pid_t pid = lume_test::fork_tied_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < lines; ++i)
                tqlog("c%d %d %s\n", c, i, payload.c_str());
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (int i = 0; i < lines; ++i)
        tqlog("parent %d %s\n", i, payload.c_str());
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto seen = writers_of(mark.since(), payload);
    ASSERT_EQ(seen.size(), size_t(children + 1));
    for (auto& [who, numbers] : seen)
        EXPECT_EQ(numbers.size(), size_t(lines)) << who;
}
