// The local socket server: requests and replies, clients that leave early,
// full-size requests, peers of other users and a flood of them, servers of
// other users, the socket file's life, and the server thread's shutdown and
// descriptor use.
#include "status/socket/serverthread.h"
#include "status/socket/trans_server.h"
#include "tests/support/child_launcher.h"
#include "tests/support/eventfd_fault.h"
#include "tests/support/log_capture.h"
#include "tests/support/syscall_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {
using lume_test::Clock;
using lume_test::ms_since;

// The count includes "." and ".." and the descriptor opendir holds, so it is only useful compared
// with another count taken the same way.
int open_descriptors()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d && readdir(d))
        ++n;
    if (d)
        closedir(d);
    return n;
}

// lstat, so a socket, a regular file or a dangling link all count as present.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A plain socket connected or bound to the path with the given call; -1
// when that fails.
int raw_socket(const std::string& path, int (*call)(int, const sockaddr*, socklen_t))
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path.c_str());
    // The call is either connect or bind, so the same helper makes a client or a listening path.
    if (call(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The count lines "refused N more local clients of user UID" in the log:
// how many there are and the sum of their N.
struct Counted {
    int lines = 0;
    long total = 0;
};

// A line counts only if it starts with "refused " and ends with the tail for this uid. For
// example, "refused 42 more local clients of user 65534" adds one line and 42. The first-refusal
// line "refused local client of user 65534" lacks the tail and is skipped.
Counted counted_refusals(const std::string& log, uid_t uid)
{
    const std::string head = "refused ";
    const std::string tail = " more local clients of user " + std::to_string(uid);
    Counted counted;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0
            || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        ++counted.lines;
        counted.total += std::stol(line.substr(head.size()));
    }
    return counted;
}

// Milliseconds of the monotonic clock, with a system call only, as a forked
// child of this threaded program may use.
long long monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds are joined into milliseconds: 3 s and 250000000 ns give 3250.
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// calls and longest are atomic because the handler runs on a server thread while the test reads
// them.
struct Served {
    std::atomic<int> calls {0};
    std::atomic<size_t> longest {0};
    int result = 0;
    int delayMs = 0;
};

// Upper-cases the request in place.
int upper(void* context, char* buffer, int size)
{
    auto* served = static_cast<Served*>(context);
    ++served->calls;
    size_t len = strlen(buffer);
    if (len > served->longest)
        served->longest = len;
    for (int i = 0; i < size && buffer[i]; ++i)
        buffer[i] = char(toupper(static_cast<unsigned char>(buffer[i])));
    if (served->delayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(served->delayMs));
    return served->result;
}

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log capture is set up before any server code logs, so LogMark sees every line.
        lume_test::LogCapture::instance();
        temp = std::make_unique<lume_test::TempDir>("lume_sock_");
        ASSERT_TRUE(temp->ok());
        dir = temp->path();
        // 0711 lets other users reach the socket inside without listing the folder.
        ASSERT_EQ(chmod(dir.c_str(), 0711), 0);  // other users reach the socket
        path = dir + "/s";
        // Both globals are saved and restored in TearDown, so a test's shorter timeout or interval
        // never leaks into the next one.
        savedTimeout = local_socket_timeout_ms;
        savedInterval = local_refusal_log_interval_ms;
    }
    void TearDown() override
    {
        local_socket_timeout_ms = savedTimeout;
        local_refusal_log_interval_ms = savedInterval;
        temp.reset();
    }

    // Serves `clients` clients on `server` in a thread.
    std::thread serve(Trans_Server& server, Served& served, int clients)
    {
        // server and served are captured by reference, so the caller must join the thread before
        // either goes. A negative descriptor ends the loop early.
        return std::thread([&server, &served, clients] {
            for (int i = 0; i < clients; ++i) {
                int fd = server.any_client_connected();
                if (fd < 0)
                    return;
                server.handle_client(fd, upper, &served);
            }
        });
    }

    std::unique_ptr<lume_test::TempDir> temp;
    std::string dir, path;
    int savedTimeout = 0;
    int savedInterval = 0;
};

// Receives client_connect in the server's own thread and serves it.
class Receiver : public QObject {
public:
    // Connected with Qt::DirectConnection, onClient runs in the thread that emits client_connect.
    Receiver(Trans_Server* server, Served* served) : server_(server), served_(served) { }
    void onClient(int fd) { server_->handle_client(fd, upper, served_); }

private:
    Trans_Server* server_;
    Served* served_;
};
}  // namespace

TEST_F(LocalServer, RequestsGetTheHandlersReply)
{
    struct Case {
        const char* what;
        std::string request;
        int handlerResult;
        int expectedRc;
        std::string expectedBuffer;
        size_t handlerSaw;
    };
    // When the handler returns 1 the client gets 5 and an emptied buffer. A request over 1024
    // bytes reaches the handler cut to 1024 and terminated.
    const Case cases[] = {
        {"short request", "status lp2200", 0, 0, "STATUS LP2200", 13},
        {"handler declines", "quiet", 1, 5, "", 5},
        {"full-size request", std::string(1024, 'a'), 0, 0, std::string(1024, 'A'), 1024},
        {"longer request", std::string(1100, 'a'), 0, 0, std::string(1024, 'A'), 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trans_Server server;
        ASSERT_GE(server.createServer(path.c_str()), 0);
        Served served;
        served.result = c.handlerResult;
        std::thread t = serve(server, served, 1);
        char buffer[2048];
        // The 2048-byte buffer holds even the 1100-byte request with its terminator.
        memcpy(buffer, c.request.c_str(), c.request.size() + 1);
        Trans_Client client(path.c_str());
        EXPECT_EQ(client.sendToServer(buffer, sizeof(buffer)), c.expectedRc);
        t.join();
        EXPECT_EQ(std::string(buffer), c.expectedBuffer);
        EXPECT_EQ(served.calls, 1);
        // The handler saw the request whole up to 1024 bytes, terminated.
        EXPECT_EQ(served.longest, c.handlerSaw);
    }
}

TEST_F(LocalServer, ClientsThatLeaveEarlyDoNotHurtTheServer)
{
    Trans_Server server;
    ASSERT_GE(server.createServer(path.c_str()), 0);
    Served served;
    // The client closes during this delay, so the reply is written to a closed peer.
    served.delayMs = 200;  // the client is gone before the reply
    std::thread t = serve(server, served, 2);

    // The first client sends "ping" and hangs up; the second hangs up without a byte, and only the
    // first reaches upper.
    for (bool sendFirst : {true, false}) {
        int fd = raw_socket(path, connect);
        ASSERT_GE(fd, 0);
        if (sendFirst) {
            ASSERT_EQ(write(fd, "ping", 4), 4);
        }
        close(fd);
    }
    t.join();  // a SIGPIPE would have ended the program here
    EXPECT_EQ(served.calls, 1) << "a client that sent nothing reaches no handler";
}

TEST_F(LocalServer, ASilentClientIsDroppedAfterTheTimeOut)
{
    // 300 ms replaces the usual time-out, so the silent client is given up within the 3 s bound.
    local_socket_timeout_ms = 300;
    Trans_Server server;
    ASSERT_GE(server.createServer(path.c_str()), 0);
    int fd = raw_socket(path, connect);
    ASSERT_GE(fd, 0);
    Served served;
    int client = server.any_client_connected();
    ASSERT_GE(client, 0);
    auto start = Clock::now();
    EXPECT_EQ(server.handle_client(client, upper, &served), 0);
    EXPECT_LT(ms_since(start), 3000);
    EXPECT_EQ(served.calls, 0);
    close(fd);
    // A negative descriptor is rejected with -1 before anything is read.
    EXPECT_EQ(server.handle_client(-1, upper, &served), -1);
}

TEST_F(LocalServer, OtherUsersAreRefusedUnlessAllowed)
{
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        lume_test::LogMark mark;
        Trans_Server server;
        // allowUser must come before createServer in this test; without it, user 65534 is refused.
        if (allow)
            server.allowUser(65534);
        ASSERT_GE(server.createServer(path.c_str()), 0);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        // The socket file is open to everyone (0666), so any refusal comes from the server's own
        // check of the peer.
        EXPECT_EQ(st.st_mode & 0777, 0666u);
        Served served;
        // A refused client is not handed out: only allowed ones count.
        std::thread t = serve(server, served, allow ? 2 : 1);

        pid_t pid = lume_test::fork_tied_child();
        if (pid == 0) {
            // setgid comes first, because after setuid the child could no longer change its group.
            // Exit code 3 means the switch failed.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            char buffer[64] = "who";
            Trans_Client client(path.c_str());
            int rc = client.sendToServer(buffer, sizeof(buffer));
            // A refused client sees the connection end: before its request
            // goes out (a failed send) or after it (no reply).
            const bool served = rc == 0 && strcmp(buffer, "WHO") == 0;
            // Exit 1 is a refusal: rc 3 with an empty buffer, or -3. Exit 2 is anything else.
            const bool refused = (rc == 3 && !buffer[0]) || rc == -3;
            _exit(served ? 0 : refused ? 1 : 2);
        }
        const int status = lume_test::wait_child(pid);
        ASSERT_TRUE(status != -1 && WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), allow ? 0 : 1);
        // This user is still served.
        char buffer[64] = "me";
        EXPECT_EQ(Trans_Client(path.c_str()).sendToServer(buffer, sizeof(buffer)), 0);
        EXPECT_STREQ(buffer, "ME");
        t.join();
        EXPECT_EQ(served.calls, allow ? 2 : 1);
        // One refusal line for the one refused connection; an allowed user leaves none.
        EXPECT_EQ(lume_test::count(mark.since(), "refused local client of user 65534"),
                  allow ? 0u : 1u);
    }
}

TEST_F(LocalServer, AFloodOfRefusedClientsLeavesABoundedLogAndThisUserServed)
{
    struct Case {
        const char* what;
        int intervalMs;
    };
    const Case cases[] = {
        {"one-minute interval", 60000},
        {"short interval", 200},
    };
    // For kFloodMs the child floods and this test keeps sending its own requests; the same span
    // decides which interval is shorter than the flood.
    constexpr int kFloodMs = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        local_refusal_log_interval_ms = c.intervalMs;
        lume_test::LogMark mark;
        Served served;
        // Held by unique_ptr so reset() can end the thread mid-test and flush its pending counts.
        auto thread = std::make_unique<ServerThread>(path.c_str());
        Trans_Server helper;  // only its handle_client is used
        Receiver receiver(&helper, &served);
        QObject::connect(thread.get(), &ServerThread::client_connect, &receiver,
                         &Receiver::onClient, Qt::DirectConnection);
        thread->start();

        int report[2];
        // The pipe carries the child's connection count back to the parent.
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        const auto start = Clock::now();
        pid_t pid = lume_test::fork_tied_child();
        if (pid == 0) {
            // Connects and hangs up as fast as it can, then reports how
            // many connections the server got.
            close(report[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            long connected = 0;
            const long long end = monotonic_ms() + kFloodMs;
            while (monotonic_ms() < end) {
                int fd = raw_socket(path, connect);
                if (fd >= 0) {
                    ++connected;
                    close(fd);
                }
            }
            // The count goes out as raw bytes of a long; a failed write exits 4.
            _exit(write(report[1], &connected, sizeof(connected)) == sizeof(connected) ? 0 : 4);
        }
        // The parent closes its write end, so read sees end of file if the child dies without
        // writing.
        close(report[1]);
        // This user is served all through the flood.
        int requests = 0;
        while (ms_since(start) < kFloodMs) {
            char buffer[32];
            snprintf(buffer, sizeof(buffer), "request %d", requests);
            char expected[32];
            snprintf(expected, sizeof(expected), "REQUEST %d", requests);
            ++requests;
            ASSERT_EQ(Trans_Client(path.c_str()).sendToServer(buffer, sizeof(buffer)), 0);
            ASSERT_STREQ(buffer, expected);
        }
        long connected = 0;
        const ssize_t got = read(report[0], &connected, sizeof(connected));
        close(report[0]);
        const int status = lume_test::wait_child(pid);
        ASSERT_TRUE(status != -1 && WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        ASSERT_EQ(got, ssize_t(sizeof(connected)));
        // More than 100 connections shows the flood really happened.
        ASSERT_GT(connected, 100);

        // A later request comes after every flood connection in the queue,
        // and a short interval has passed for the count to be due.
        if (c.intervalMs < kFloodMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(c.intervalMs + 50));
        char buffer[32] = "last";
        ASSERT_EQ(Trans_Client(path.c_str()).sendToServer(buffer, sizeof(buffer)), 0);
        EXPECT_STREQ(buffer, "LAST");
        const long long elapsedMs = ms_since(start);
        std::string log = mark.since();
        // The user's first refusal is always logged once by itself; later ones only appear as
        // counts.
        EXPECT_EQ(lume_test::count(log, "refused local client of user 65534\n"), 1u);
        Counted counted = counted_refusals(log, 65534);
        // At most one count line a user and interval.
        EXPECT_LE(counted.lines, elapsedMs / c.intervalMs + 1);
        if (c.intervalMs < kFloodMs)
            EXPECT_EQ(1 + counted.total, connected) << log.substr(0, 2000);
        else
            EXPECT_EQ(counted.lines, 0);

        // The server's end logs what was not logged yet.
        thread.reset();
        log = mark.since();
        EXPECT_EQ(lume_test::count(log, "refused local client of user 65534\n"), 1u);
        counted = counted_refusals(log, 65534);
        EXPECT_EQ(1 + counted.total, connected) << log.substr(0, 2000);
        // Every request of the loop plus "last" reached the handler.
        EXPECT_EQ(served.calls, requests + 1);
    }
}

TEST_F(LocalServer, RefusedUsersBeyondTheTrackedOnesAreCountedTogether)
{
    local_refusal_log_interval_ms = 60000;
    // The number of users goes past kTrackedUsers by four, and each is refused kRounds times with
    // a one-minute interval, so nothing becomes due during the rounds.
    constexpr int kUsers = RefusalLog::kTrackedUsers + 4;
    constexpr int kRounds = 3;
    const uid_t first = 70000;
    lume_test::LogMark mark;
    // The sum of the counts in "refused N more local clients of ..." lines.
    auto countedMore = [](const std::string& log) {
        long total = 0;
        std::istringstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(" more local clients of ") != std::string::npos)
                total += std::stol(line.substr(strlen("refused ")));
        }
        return total;
    };
    {
        // Scoped so its destruction, which logs the rest, comes before the final checks.
        RefusalLog refusals;
        for (int round = 0; round < kRounds; ++round) {
            for (uid_t uid = first; uid < first + kUsers; ++uid)
                refusals.refused(uid);
        }
        std::string log = mark.since();
        EXPECT_EQ(lume_test::count(log, "refused local client of user "),
                  size_t(RefusalLog::kTrackedUsers));
        // First-refusal lines go to the tracked users 70000 through 70015, and none to the users
        // after them.
        EXPECT_EQ(lume_test::count(log, "refused local client of user 70015\n"), 1u);
        EXPECT_EQ(lume_test::count(log, "refused local client of user 70016\n"), 0u);
        EXPECT_EQ(lume_test::count(log, "refused 1 more local clients of other users\n"), 1u);
        // During the rounds only the first-refusal lines and one line for other users are written.
        EXPECT_EQ(lume_test::count(log, "refused "), size_t(RefusalLog::kTrackedUsers) + 1);

        // After a quiet interval (here none) a slot goes to a new user.
        local_refusal_log_interval_ms = 0;
        // With interval 0 the next user gets a slot at once and its own first line, 70020 being
        // one past the flood's users.
        refusals.refused(first + kUsers);
        log = mark.since();
        EXPECT_EQ(lume_test::count(log, "refused local client of user 70020\n"), 1u);
    }
    // The end logs the rest: every refusal is counted once.
    const std::string log = mark.since();
    // Each refusal is counted once: (kTrackedUsers + 4) * 3 + 1 in all. User 70000 had three
    // refusals, so after its first line it has "2 more".
    EXPECT_EQ(lume_test::count(log, "refused local client of user ") + countedMore(log),
              size_t(kUsers * kRounds + 1));
    EXPECT_EQ(lume_test::count(log, "refused 2 more local clients of user 70000\n"), 1u);
}

TEST_F(LocalServer, TheClientRefusesAServerOfAnotherUser)
{
    // Another user binds the path first, in a folder that user may write.
    const std::string foreignDir = dir + "/foreign";
    // The folder is owned by user 65534 and closed to others, so only that user can bind inside
    // it.
    ASSERT_EQ(mkdir(foreignDir.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreignDir.c_str(), 65534, 65534), 0);
    const std::string foreignPath = foreignDir + "/s";
    int ready[2];
    // The parent reads one byte from this pipe before connecting, so it never races the child's
    // bind and listen.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t pid = lume_test::fork_tied_child();
    if (pid == 0) {
        // Answers anything at once; exits 1 when it received a byte.
        close(ready[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        int fd = raw_socket(foreignPath, bind);
        if (fd < 0 || listen(fd, 1) != 0 || write(ready[1], "r", 1) != 1)
            _exit(4);
        int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            _exit(5);
        // The 5 s receive time-out bounds the child's wait: it exits 0 on time-out or hang-up, and
        // 1 if any request byte arrived.
        timeval tv = {5, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        const char reply[] = "FOREIGN REPLY";
        // MSG_NOSIGNAL, so a client that already hung up cannot end the child with SIGPIPE.
        send(client, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
        char got[64];
        _exit(recv(client, got, sizeof(got), 0) > 0 ? 1 : 0);
    }
    close(ready[1]);
    char byte = 0;
    const ssize_t readyBytes = read(ready[0], &byte, 1);
    close(ready[0]);
    ASSERT_EQ(readyBytes, 1);

    lume_test::LogMark mark;
    char buffer[64];
    // The buffer is filled past the terminator, so a write anywhere in it would show in memcmp.
    memset(buffer, '#', sizeof(buffer));
    strcpy(buffer, "status");
    char before[sizeof(buffer)];
    memcpy(before, buffer, sizeof(buffer));
    // -2 with the buffer unchanged: the reply already sent by the foreign server is never copied
    // in.
    EXPECT_EQ(Trans_Client(foreignPath.c_str()).sendToServer(buffer, sizeof(buffer)), -2);
    EXPECT_EQ(memcmp(buffer, before, sizeof(buffer)), 0) << "the buffer is untouched";
    EXPECT_EQ(lume_test::count(mark.since(), "refused local server of user 65534\n"), 1u);
    const int status = lume_test::wait_child(pid);
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's server received nothing";
}

TEST_F(LocalServer, OnlyItsOwnSocketFileIsReplacedOrRemoved)
{
    {
        // A socket left behind, as a crashed server leaves it.
        int fd = raw_socket(path, bind);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    ASSERT_TRUE(exists(path));
    {
        Trans_Server server;
        EXPECT_GE(server.createServer(path.c_str()), 0) << "a stale socket of ours is replaced";
        // Someone puts another file in its place: it stays.
        ASSERT_EQ(unlink(path.c_str()), 0);
        // A regular file now sits at the path, and the first server's destruction leaves it in
        // place.
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    EXPECT_TRUE(exists(path));
    {
        lume_test::LogMark mark;
        Trans_Server server;
        // A regular file at the path is neither removed nor bound over; createServer gives -1 and
        // logs the bind failure.
        EXPECT_EQ(server.createServer(path.c_str()), -1) << "a regular file is not removed";
        EXPECT_NE(mark.since().find("cannot bind server socket"), std::string::npos);
    }
    EXPECT_TRUE(exists(path));
    {
        Trans_Server server;
        ASSERT_GE(server.createServer((dir + "/own").c_str()), 0);
    }
    EXPECT_FALSE(exists(dir + "/own")) << "its own socket goes with the server";
}

TEST_F(LocalServer, PathsLongerThanTheAddressAreRefused)
{
    const std::string prefix = dir + "/";
    // fits is exactly kMaxSocketPath characters long, whatever the length of dir. tooLong is one
    // more, which both server and client refuse without creating anything.
    const std::string fits = prefix + std::string(kMaxSocketPath - prefix.size(), 'f');
    const std::string tooLong = fits + "g";
    Trans_Server longServer;
    EXPECT_EQ(longServer.createServer(tooLong.c_str()), -1);
    EXPECT_FALSE(exists(tooLong));
    EXPECT_FALSE(exists(fits));
    EXPECT_EQ(Trans_Client(tooLong.c_str()).tryConnectToServer(), -1);

    Trans_Server server;
    ASSERT_GE(server.createServer(fits.c_str()), 0);
    EXPECT_TRUE(exists(fits));
    EXPECT_EQ(Trans_Client(fits.c_str()).tryConnectToServer(), 0);
    // A null path is refused with -1.
    EXPECT_EQ(Trans_Server().createServer(nullptr), -1);
}

TEST_F(LocalServer, ProbesTellNoPathFromNoServer)
{
    lume_test::LogMark mark;
    // No file at the path gives -2 and no log line; a null path gives -1.
    EXPECT_EQ(Trans_Client(path.c_str()).tryConnectToServer(), -2);
    EXPECT_EQ(mark.since(), "");
    EXPECT_EQ(Trans_Client(nullptr).tryConnectToServer(), -1);
    char buffer[16] = "x";
    EXPECT_EQ(Trans_Client(path.c_str()).sendToServer(buffer, sizeof(buffer)), -2);
    // sendToServer gives the same split: -2 logs "cannot connect server" and -1 logs that it
    // cannot get the path.
    EXPECT_EQ(Trans_Client("").sendToServer(buffer, sizeof(buffer)), -1);
    const std::string log = mark.since();
    EXPECT_NE(log.find("tryConnectToServer:cannot get server path\n"), std::string::npos);
    EXPECT_NE(log.find("cannot connect server\n"), std::string::npos);
    EXPECT_NE(log.find("\ncannot get server path\n"), std::string::npos);

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EXPECT_EQ(set_nonblocking(fds[0]), 0);
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    close(fds[0]);
    close(fds[1]);
    // An invalid descriptor makes set_nonblocking return -1.
    EXPECT_EQ(set_nonblocking(-1), -1);
}

TEST_F(LocalServer, TheThreadServesManyClientsWithoutKeepingDescriptors)
{
    {
        // The first thread of the program sets up what Qt keeps for good.
        ServerThread warmUp(path.c_str());
        warmUp.start();
    }
    for (bool withReceiver : {true, false}) {
        SCOPED_TRACE(withReceiver ? "receiver serves" : "nobody listens");
        const int before = open_descriptors();
        Served served;
        {
            ServerThread thread(path.c_str());
            Trans_Server helper;  // only its handle_client is used
            Receiver receiver(&helper, &served);
            if (withReceiver)
                QObject::connect(&thread, &ServerThread::client_connect, &receiver,
                                 &Receiver::onClient, Qt::DirectConnection);
            thread.start();
            for (int i = 0; i < 150; ++i) {
                char buffer[32];
                snprintf(buffer, sizeof(buffer), "client %d", i);
                Trans_Client client(path.c_str());
                // With nobody connected to client_connect, rc is not checked and no handler runs.
                int rc = client.sendToServer(buffer, sizeof(buffer));
                if (withReceiver) {
                    ASSERT_EQ(rc, 0);
                    char expected[32];
                    snprintf(expected, sizeof(expected), "CLIENT %d", i);
                    ASSERT_STREQ(buffer, expected);
                }
            }
        }
        EXPECT_EQ(served.calls, withReceiver ? 150 : 0);
        // After 150 clients and the thread's end, the count matches the one taken before, and the
        // socket file is gone.
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_FALSE(exists(path));
    }
}

TEST_F(LocalServer, DestroyingTheThreadEndsItPromptly)
{
    struct Case {
        const char* what;
        bool nullPath;
        bool start;
        // EventfdFailure makes eventfd fail only while it exists, and the thread is constructed
        // inside that scope.
        bool noStopDescriptor;  // eventfd() failed when the thread was made
        long waitsIn;           // the system call the running loop waits in
    };
    const Case cases[] = {
        {"blocked in accept", false, true, false, SYS_poll},
        {"never started", false, false, false, 0},
        {"no socket, waiting to retry", true, true, false, SYS_futex},
        {"blocked in accept without a stop descriptor", false, true, true, SYS_poll},
        {"no socket and no stop descriptor", true, true, true, SYS_futex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerThread* thread;
        {
            std::unique_ptr<lume_test::EventfdFailure> failure;
            if (c.noStopDescriptor)
                failure.reset(new lume_test::EventfdFailure);
            // A null path gives a thread with no socket, which waits to retry instead of waiting
            // in poll.
            thread = new ServerThread(c.nullPath ? nullptr : path.c_str());
        }
        EXPECT_EQ(thread->stopSignal()->fd() < 0, c.noStopDescriptor);
        if (c.start) {
            thread->start();
            // Deletion starts only once the thread is seen blocked in the expected system call, so
            // each case tests that exact wait.
            ASSERT_TRUE(lume_test::wait_named_thread_blocked_in("ServerThread", c.waitsIn));
        }
        auto start = Clock::now();
        delete thread;
        // Every case, even without the stop descriptor, must end within a second and leave no
        // socket file.
        EXPECT_LT(ms_since(start), 1000);
        EXPECT_FALSE(exists(path));
    }
}
