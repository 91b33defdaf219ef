// FileLocker: exclusion between objects and processes, waiting and not
// waiting, open failures, refusal of links and non-regular files, long
// paths, the read-only fallback for another user's lock file, the lock
// file left in place, and whether a held lock's file is still at its name.
#include "status/log/filelocker.h"

#include "tests/support/child_launcher.h"
#include "tests/support/read_file.h"
#include "tests/support/syscall_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// Each test gets a new temporary folder, and dir and file are taken from it. Members are set up in
// the order they are declared, so temp must stay above dir and file or they would read it before
// it exists.
class LockDir : public ::testing::Test {
protected:
    // Stops the test before any path is used in a folder that could not be made.
    void SetUp() override { ASSERT_TRUE(temp.ok()); }

    lume_test::TempDir temp {"lume_lock_"};
    const std::string dir = temp.path();
    const std::string file = temp.file("app.lock");
};

// Uses lstat, so a symlink counts as present even when its target is missing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Waits for one child and returns its exit status. It returns -100 when waitpid fails or the child
// did not exit normally, for example after a signal, so a crash never matches an expected 0, 1 or
// 2.
int exit_code(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -100;
    return WEXITSTATUS(status);
}

// Exit code of a child that tries the lock: 0 taken, 1 held elsewhere,
// 2 cannot open.
pid_t child_trylock(const std::string& path)
{
    // The child calls _exit, so the copy of the test program's state it got from fork runs no exit
    // handlers or destructors.
    pid_t pid = lume_test::fork_tied_child();
    if (pid == 0) {
        FileLocker l;
        int rc = l.trylock(path.c_str());
        // Maps trylock's results: 0 gives 0, -1 gives 1, and any other value, such as the -2 an
        // open failure returns, gives 2.
        _exit(rc == 0 ? 0 : rc == -1 ? 1 : 2);
    }
    return pid;
}

// True when poll reports the one descriptor ready within ms milliseconds. With 0 it checks without
// waiting.
bool readable_within(int fd, int ms)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}
}  // namespace

// The second object is refused while the first holds the lock and gets it after unlock, so objects
// exclude each other even inside one process.
TEST_F(LockDir, ObjectsInOneProcessExcludeEachOther)
{
    FileLocker first, second;
    EXPECT_EQ(first.trylock(file.c_str()), 0);
    EXPECT_EQ(second.trylock(file.c_str()), -1);
    EXPECT_EQ(first.unlock(), 0);
    EXPECT_EQ(second.trylock(file.c_str()), 0);
}

// Both trylock and lock on a second path fail with -1 while an object holds a lock. The last two
// checks show the refused calls neither dropped the first lock nor locked elsewhere.
TEST_F(LockDir, SecondLockOnOneObjectIsRefusedAndKeepsTheFirst)
{
    FileLocker holder, other;
    const std::string elsewhere = dir + "/other.lock";
    ASSERT_EQ(holder.lock(file.c_str()), 0);
    EXPECT_EQ(holder.trylock(elsewhere.c_str()), -1);
    EXPECT_EQ(holder.lock(elsewhere.c_str()), -1);
    EXPECT_EQ(other.trylock(file.c_str()), -1);  // the first lock still holds
    EXPECT_EQ(other.trylock(elsewhere.c_str()), 0);
}

// The child uses a new object in another process: it gets 1 while the parent holds the lock and 0
// after unlock.
TEST_F(LockDir, ForkedChildSeesTheLock)
{
    FileLocker holder;
    ASSERT_EQ(holder.trylock(file.c_str()), 0);
    EXPECT_EQ(exit_code(child_trylock(file)), 1);
    holder.unlock();
    EXPECT_EQ(exit_code(child_trylock(file)), 0);
}

TEST_F(LockDir, LockWaitsForTheOtherProcess)
{
    // The child writes 'L' on done only after its lock call returns.
    int done[2];
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    FileLocker holder;
    ASSERT_EQ(holder.lock(file.c_str()), 0);

    pid_t pid = lume_test::fork_tied_child();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileLocker waiter;
        int rc = waiter.lock(file.c_str());
        char c = 'L';
        ssize_t w = write(done[1], &c, 1);
        _exit(rc == 0 && w == 1 ? 0 : 1);
    }
    // With its own write end closed, the parent's read returns 0 instead of hanging if the child
    // exits without writing.
    close(done[1]);
    // While the parent holds the lock, the child waits in flock without it.
    ASSERT_TRUE(lume_test::wait_blocked_in(pid, pid, SYS_flock));
    // Nothing readable yet means the child has not returned from lock while the parent holds it.
    EXPECT_FALSE(readable_within(done[0], 0));
    holder.unlock();
    char c = 0;
    EXPECT_EQ(read(done[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    EXPECT_EQ(exit_code(pid), 0);
    close(done[0]);
}

TEST_F(LockDir, ParentWaitsForTheChild)
{
    // held tells the parent that the child has locked; release lets the child go on and exit.
    int held[2], release[2];
    ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    pid_t pid = lume_test::fork_tied_child();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileLocker l;
        int rc = l.lock(file.c_str());
        char c = 'H';
        // A failed pipe step exits with 3, kept apart from a failed lock, which exits with 1.
        if (write(held[1], &c, 1) != 1 || read(release[0], &c, 1) != 1)
            _exit(3);
        _exit(rc == 0 ? 0 : 1);  // the lock goes with the process
    }
    char c;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    FileLocker parent;
    EXPECT_EQ(parent.trylock(file.c_str()), -1);
    ASSERT_EQ(write(release[1], "x", 1), 1);
    // Once released, the child exits and its lock ends with it, so this blocking lock returns 0.
    EXPECT_EQ(parent.lock(file.c_str()), 0);
    EXPECT_EQ(exit_code(pid), 0);
    for (int fd : {held[0], held[1], release[0], release[1]})
        close(fd);
}

namespace {
// A flag written inside a signal handler, hence volatile sig_atomic_t.
volatile sig_atomic_t interrupted = 0;
int handled_fd = -1;
void on_signal(int)
{
    interrupted = 1;
    const char c = 'S';
    // write is callable from a handler. The empty branch discards its result.
    if (write(handled_fd, &c, 1) < 0) { }
}
}  // namespace

// The waiter's flock is interrupted by a signal and called again: the
// handler reports on a pipe, and the lock is released only once the waiter
// sits in flock again, so the retry is what takes the lock.
TEST_F(LockDir, SignalWhileWaitingDoesNotFailTheLock)
{
    int handled[2];
    ASSERT_EQ(pipe2(handled, O_CLOEXEC), 0);
    FileLocker holder;
    ASSERT_EQ(holder.lock(file.c_str()), 0);
    pid_t pid = lume_test::fork_tied_child();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        handled_fd = handled[1];
        struct sigaction sa = {};
        sa.sa_handler = on_signal;  // no SA_RESTART: flock returns EINTR
        sigaction(SIGUSR1, &sa, nullptr);
        FileLocker waiter;
        int rc = waiter.lock(file.c_str());
        // Exit code 4 when the lock succeeded but the handler never ran, so a lock taken without
        // the interruption does not pass.
        _exit(rc == 0 ? (interrupted ? 0 : 4) : 1);
    }
    close(handled[1]);
    ASSERT_TRUE(lume_test::wait_blocked_in(pid, pid, SYS_flock));
    // The signal is sent only after the child is seen waiting in flock, so it lands during the
    // wait.
    ASSERT_EQ(kill(pid, SIGUSR1), 0);
    char c = 0;
    ASSERT_EQ(read(handled[0], &c, 1), 1);
    EXPECT_EQ(c, 'S');
    // Blocked again after the handler: the second call.
    EXPECT_TRUE(lume_test::wait_blocked_in(pid, pid, SYS_flock));
    holder.unlock();
    EXPECT_EQ(exit_code(pid), 0);
    close(handled[0]);
}

// A path whose folder is missing, and a null path, fail to open: trylock reports -2, while lock
// reports -1.
TEST_F(LockDir, OpenFailures)
{
    const std::string missing = dir + "/no/such/folder/app.lock";
    FileLocker l;
    EXPECT_EQ(l.trylock(missing.c_str()), -2);
    EXPECT_EQ(l.lock(missing.c_str()), -1);
    EXPECT_EQ(l.trylock(nullptr), -2);
    EXPECT_EQ(l.lock(nullptr), -1);
    EXPECT_EQ(l.trylock(file.c_str()), 0);  // the object is still free
}

TEST_F(LockDir, LinksAndNonRegularFilesAreRefused)
{
    const std::string target = dir + "/target";
    {
        // The temporary stream is flushed and closed at the end of the block, before chmod.
        std::ofstream(target) << "keep";
    }
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = dir + "/link.lock";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = dir + "/dangling.lock";
    ASSERT_EQ(symlink((dir + "/nowhere").c_str(), dangling.c_str()), 0);
    const std::string fifo = dir + "/fifo.lock";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir + "/folder.lock";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    // Each refused path gets a fresh object, so one refusal cannot affect the next.
    for (const std::string& path : {link, dangling, fifo, folder}) {
        FileLocker l;
        EXPECT_EQ(l.trylock(path.c_str()), -2) << path;
        EXPECT_EQ(l.lock(path.c_str()), -1) << path;
    }
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The target keeps mode 0600, so opening the link changed nothing through it.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The dangling link's target was not created, so the lock's create does not follow a link.
    EXPECT_FALSE(exists(dir + "/nowhere"));
}

TEST_F(LockDir, PathMustFitTheField)
{
    // dir is "/tmp/lume_lock_XXXXXX" (21 characters) plus "/".
    ASSERT_EQ(dir.size(), 21u);
    struct Case {
        size_t length;
        int trylock;
    };
    for (Case c : {Case {255, 0}, Case {256, -2}, Case {300, -2}}) {
        // The name fills the rest of the length. For 255: 255 - 21 - 1 = 233 'n' characters.
        const std::string path = dir + "/" + std::string(c.length - dir.size() - 1, 'n');
        ASSERT_EQ(path.size(), c.length);
        FileLocker l;
        EXPECT_EQ(l.trylock(path.c_str()), c.trylock) << c.length;
        // A refused path leaves no file, so the length is checked before anything is created. The
        // limit lies between 255, accepted, and 256, refused.
        EXPECT_EQ(exists(path), c.trylock == 0) << c.length;
        if (c.trylock != 0) {
            EXPECT_EQ(l.lock(path.c_str()), -1) << c.length;
        }
    }
}

// A 077 umask would cut 0666 to 0600. The file still ends up 0666, so its mode is set whatever the
// umask is.
TEST_F(LockDir, CreatedWithModeForAllUnderAnyUmask)
{
    mode_t old = umask(077);
    FileLocker l;
    int rc = l.trylock(file.c_str());
    // The umask is restored before any ASSERT, which could return early and leave 077 for later
    // tests.
    umask(old);
    ASSERT_EQ(rc, 0);
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// Unlocking a free object returns 0 and creates nothing. Locking an existing file keeps its
// contents, and a second unlock also returns 0.
TEST_F(LockDir, UnlockKeepsTheFileAndTouchesNothingWhenFree)
{
    FileLocker l;
    EXPECT_EQ(l.unlock(), 0);
    EXPECT_FALSE(exists(file));
    {
        std::ofstream(file) << "contents";
    }
    ASSERT_EQ(l.lock(file.c_str()), 0);
    EXPECT_EQ(l.unlock(), 0);
    EXPECT_EQ(l.unlock(), 0);
    EXPECT_EQ(lume_test::read_file(file), "contents");
}

// Inside the scope the child is refused; after the destructor it gets the lock, and the file
// stays.
TEST_F(LockDir, DestructorReleasesTheLock)
{
    {
        FileLocker scoped;
        ASSERT_EQ(scoped.lock(file.c_str()), 0);
        EXPECT_EQ(exit_code(child_trylock(file)), 1);
    }
    EXPECT_EQ(exit_code(child_trylock(file)), 0);
    EXPECT_TRUE(exists(file));
}

TEST_F(LockDir, AnotherUsersLockFileIsLockedReadOnly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    // A sticky, world-writable folder like /tmp with root's lock file in it.
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    // Root makes the lock file, which is then set to 0644 so the other user cannot open it for
    // writing.
    FileLocker root;
    ASSERT_EQ(root.trylock(file.c_str()), 0);
    root.unlock();
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);  // as if made before the mode fix

    // With holdByRoot, parent holds the lock while the child tries. It is released when the lambda
    // returns.
    auto as_nobody = [&](bool holdByRoot) {
        FileLocker parent;
        if (holdByRoot) {
            EXPECT_EQ(parent.trylock(file.c_str()), 0);
        }
        pid_t pid = lume_test::fork_tied_child();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(9);
            FileLocker l;
            int rc = l.trylock(file.c_str());
            _exit(rc == 0 ? 0 : rc == -1 ? 1 : 2);
        }
        return exit_code(pid);
    };
    // The other user takes the free lock on the file it may only read, and is refused while root
    // holds it.
    EXPECT_EQ(as_nobody(false), 0);
    EXPECT_EQ(as_nobody(true), 1);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The file still belongs to root, so the fallback did not replace it.
    EXPECT_EQ(st.st_uid, 0u);
}

// Whoever may rename in the lock's folder can put another file at its name
// while the lock is held; a second holder then locks that one.
TEST_F(LockDir, AHeldLockTellsWhetherItsFileIsStillAtTheName)
{
    const std::string other = dir + "/other";
    // Makes an empty file and reports whether it now exists.
    const auto make = [](const std::string& path) {
        std::ofstream(path) << "";
        return exists(path);
    };
    struct Case {
        const char* what;
        std::function<bool()> change;
        bool named;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [] { return true; }, true},
        {"another file renamed over the name",
         [&] { return make(other) && rename(other.c_str(), file.c_str()) == 0; }, false},
        {"the file removed", [&] { return unlink(file.c_str()) == 0; }, false},
        {"the file removed and made again",
         [&] { return unlink(file.c_str()) == 0 && make(file); }, false},
        {"the file moved away, a link to it at the name",
         [&] {
             return rename(file.c_str(), other.c_str()) == 0
                 && symlink(other.c_str(), file.c_str()) == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with neither name present, whatever the previous case left there.
        for (const std::string& path : {file, other})
            lume_test::remove_tree(path);
        FileLocker l;
        // An object holding no lock answers false.
        EXPECT_FALSE(l.holdsNamedFile()) << "no lock held";
        ASSERT_EQ(l.trylock(file.c_str()), 0);
        ASSERT_TRUE(c.change()) << strerror(errno);
        // In the last case the link at the name leads to the locked file itself, yet the answer is
        // false, so a link at the name is not followed.
        EXPECT_EQ(l.holdsNamedFile(), c.named);
    }
}
