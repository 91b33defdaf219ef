// Shell helpers: command output in both modes, the busy-printing test of a
// queue (word matching, and lpstat run without a shell), one configuration
// key, and the single-instance local server.
#include "status/shell/config_key.h"
#include "status/shell/local_server.h"
#include "status/shell/printer_printing.h"
#include "status/shell/shell_cmd.h"
#include "tests/support/child_launcher.h"
#include "tests/support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using lume_test::LogMark;

// Each case runs its command in both modes. Mode 0 gives the first line with its newline, but at
// most 511 characters. Mode 1 gives all of standard output. Standard error and the exit code never
// reach the text, so "exit 3" and "true" both give empty text.
TEST(ShellCommand, FirstLineAndAllLines)
{
    // Mode 1 returns the whole 600-character line plus its newline, while mode 0 stops after 511
    // characters and drops the rest.
    const QString longLine(600, QLatin1Char('x'));
    // 510 bytes, then a three-byte character across the 511- and 512-byte
    // read boundaries.
    const QString split = QString(510, QLatin1Char('a')) + QString::fromUtf8("\xE2\x82\xAC")
        + QString::fromUtf8("z\n");
    struct Case {
        const char* command;
        QString firstLine;
        QString all;
    };
    // In the split case mode 0 reads 510 bytes plus the first byte of the three-byte character,
    // 511 in all. That lone byte decodes to one U+FFFD, while mode 1 joins the character across
    // the read boundary.
    const Case cases[] = {
        {"printf 'one\\ntwo\\n'", "one\n", "one\ntwo\n"},
        {"printf 'no line end'", "no line end", "no line end"},
        {"head -c 600 /dev/zero | tr '\\0' x; echo", QString(511, QLatin1Char('x')),
         longLine + "\n"},
        {"head -c 510 /dev/zero | tr '\\0' a; printf '\\342\\202\\254z\\n'",
         QString(510, QLatin1Char('a')) + QChar(0xFFFD), split},
        {"printf 'gr\\303\\274n\\n'", QString::fromUtf8("gr\xC3\xBCn\n"),
         QString::fromUtf8("gr\xC3\xBCn\n")},
        {"echo out; echo err >&2", "out\n", "out\n"},
        {"true", "", ""},
        {"exit 3", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A fresh mark per case, so since() shows only the log lines of this case's two calls; a
        // successful command writes none.
        LogMark mark;
        EXPECT_EQ(get_string_from_shell_cmd(c.command, 0), c.firstLine);
        EXPECT_EQ(get_string_from_shell_cmd(c.command, 1), c.all);
        EXPECT_EQ(mark.since(), "");
    }
}

// The limit on descriptors is set in a child process, so the test program itself keeps its
// descriptor table.
TEST(ShellCommand, CommandThatCannotStartGivesEmptyTextAndLogLine)
{
    LogMark mark;
    pid_t pid = lume_test::fork_tied_child();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // No descriptor left for the pipe: popen cannot start the command.
        int lowest = dup(0);
        close(lowest);
        struct rlimit limit = {rlim_t(lowest), rlim_t(lowest)};
        setrlimit(RLIMIT_NOFILE, &limit);
        // The child reports through its exit code, because its gtest assertions would not reach
        // the parent.
        const bool empty = get_string_from_shell_cmd("echo hi", 1).isEmpty();
        _exit(empty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(mark.since(), "command echo hi error\n");
}

// A queue counts as named only as a whole, case-sensitive word. A letter, digit or underscore on
// either side breaks the match, and so does a non-ASCII letter. A dot in the name matches only a
// dot. An empty text or an empty queue name never matches.
TEST(PrinterPrinting, QueueNameAsWholeWord)
{
    // The queue appears both in the job id "Office-12" and in "queued for Office", as in the long
    // lpstat listing.
    const QString jobs = "Office-12   root   2048   Wed 16 Dec 2026 11:00:00 UTC\n"
                         "\tStatus: Sending data to printer.\n"
                         "\tAlert: processing-to-stop-point\n"
                         "\tqueued for Office\n";
    struct Case {
        QString text;
        QString queue;
        bool named;
    };
    const Case cases[] = {
        {jobs, "Office", true},
        {"\tqueued for Office\n", "Office", true},
        {"Office", "Office", true},
        {"MyOffice-3 root 1 x\n", "Office", false},
        {"Office_2-3 root 1 x\n", "Office", false},
        {"Office2-3 root 1 x\n", "Office", false},
        {"Office2-3 root\nOffice-4 root\n", "Office", true},
        {"Officex Office.\n", "Office", true},
        {"a.b-1 root\n", "a.b", true},
        {"axb-1 root\n", "a.b", false},
        {"My Printer-2 root\n", "My Printer", true},
        {QString::fromUtf8("B\xC3\xBCro-2 root\n"), QString::fromUtf8("B\xC3\xBCro"), true},
        {QString::fromUtf8("B\xC3\xBCro-2 root\n"), QString::fromUtf8("B\xC3\xBCr"), false},
        {"office-1 root\n", "Office", false},
        {"", "Office", false},
        {jobs, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines_name_queue(c.text, c.queue), c.named)
            << c.queue.toStdString() << " in " << c.text.toStdString();
}

namespace {
// Puts a stand-in lpstat first on PATH that records its arguments and its
// LANG, answers with a prepared text and complains on standard error.
class StandInLpstat {
public:
    // The script writes each argument on its own line, then the LANG it saw, into the file args
    // beside itself. It prints the answer file, or nothing when there is none.
    StandInLpstat()
    {
        const QString script = dir_.filePath("lpstat");
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                "printf 'LANG=%s\\n' \"$LANG\" >> \"$(dirname \"$0\")/args\"\n"
                "echo 'lpstat: noise' >&2\n"
                "cat \"$(dirname \"$0\")/answer\" 2>/dev/null\n");
        f.close();
        chmod(script.toLocal8Bit().constData(), 0755);
        oldPath_ = qgetenv("PATH");
        // Prepending the folder makes this script the first lpstat found on PATH.
        qputenv("PATH", dir_.path().toLocal8Bit() + ":" + oldPath_);
        // A non-English LANG is set so the recorded LANG=en shows that the caller sets its own
        // language.
        qputenv("LANG", "de_DE.UTF-8");
    }
    ~StandInLpstat()
    {
        qputenv("PATH", oldPath_);
        // LANG is unset rather than restored, so any earlier LANG of the test process is lost.
        qunsetenv("LANG");
    }

    void answer(const QByteArray& text)
    {
        QFile f(dir_.filePath("answer"));
        // Truncate, so a shorter answer keeps no tail of the one before.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
    QStringList args() const
    {
        QFile f(dir_.filePath("args"));
        f.open(QIODevice::ReadOnly);
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // The file ends in a newline, so split leaves an empty last element; a missing file also
        // gives one empty element, which leaves an empty list.
        lines.removeLast();
        return lines;
    }
    QString path(const char* name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};
}  // namespace

// The queue name always reaches lpstat inside the single argument "-o" plus the name. If a shell
// ever saw the name, one of the touch commands would create the marker file.
TEST(PrinterPrinting, LpstatGetsTheNameAsOneArgumentWithoutAShell)
{
    StandInLpstat lpstat;
    const QString marker = lpstat.path("injected");
    struct Case {
        QString queue;
        QByteArray answer;
        bool printing;
    };
    const Case cases[] = {
        {"Office", "Office-7 root 1024 Wed 16 Dec 2026\n\tqueued for Office\n", true},
        {"Office", "", false},
        {"Office", "Office2-7 root 1024\n", false},
        {"a b", "a b-3 root 1\n", true},
        {"x;touch " + marker, "", false},
        {"it's'; touch '" + marker, "", false},
        {"$(touch " + marker + ")", "", false},
        {"`touch " + marker + "`|cat", "", false},
        {"-x", "-x-4 root 1024\n", true},  // a leading "-" stays part of the name
        {"-h", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue.toStdString());
        lpstat.answer(c.answer);
        EXPECT_EQ(printer_is_printing(c.queue), c.printing);
        // Exactly three recorded lines: -l, -o joined with the name, and the LANG of the child's
        // environment.
        EXPECT_EQ(lpstat.args(), (QStringList {"-l", "-o" + c.queue, "LANG=en"}));
        EXPECT_FALSE(QFile::exists(marker));
    }
}

TEST(PrinterPrinting, MissingLpstatReadsAsNotPrinting)
{
    QTemporaryDir empty;
    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds only an empty folder, so no lpstat can be started; the call must give false
    // rather than fail.
    qputenv("PATH", empty.path().toLocal8Bit());
    EXPECT_FALSE(printer_is_printing("Office"));
    qputenv("PATH", oldPath);
}

namespace {
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_config_file is a fixed-size array; snprintf cuts a path longer than it. Each test gets
        // a fresh file in its own folder.
        snprintf(g_config_file, sizeof(g_config_file), "%s",
                 dir_.filePath("config.xml").toLocal8Bit().constData());
    }
    QTemporaryDir dir_;
};
}  // namespace

TEST_F(ConfigFile, ReadGivesDefaultForAMissingKey)
{
    LogMark mark;
    QVariant value("untouched");
    // The last argument false reads the key. A missing key gives 1, stores the default in value
    // and logs the get line.
    EXPECT_EQ(config_key_value("colour", value, QVariant("blue"), false), 1);
    EXPECT_EQ(value, QVariant("blue"));
    EXPECT_EQ(mark.since(), "get key colour value:blue\n");
}

TEST_F(ConfigFile, WriteThenRead)
{
    LogMark mark;
    QVariant written("green");
    // With true the call writes value under the key, and the file then holds "colour=green" in
    // plain text.
    EXPECT_EQ(config_key_value("colour", written, QVariant("blue"), true), 1);
    EXPECT_EQ(mark.since(), "set key colour value:green\n");

    QFile file(QString::fromLocal8Bit(g_config_file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("colour=green"));

    QVariant read;
    config_key_value("colour", read, QVariant("blue"), false);
    EXPECT_EQ(read.toString(), "green");
}

namespace {
// A socket file with nobody listening behind it.
void make_stale_socket(const QByteArray& path)
{
    // Binding creates the socket file, and closing without unlinking leaves it with nobody
    // listening.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero that the zeroed address already holds.
    ASSERT_LT(size_t(path.size()), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
}

// lstat, so a symlink reports itself and not its target. When lstat fails, st stays zeroed and the
// mode is 0.
mode_t mode_of(const QByteArray& path)
{
    struct stat st = {};
    lstat(path.constData(), &st);
    return st.st_mode;
}
}  // namespace

TEST(LocalServer, StaleSocketIsReplacedThenAnswers)
{
    QTemporaryDir dir;
    const QByteArray name = dir.filePath("instance").toLocal8Bit();
    make_stale_socket(name);
    ASSERT_TRUE(S_ISSOCK(mode_of(name)));

    // 0 means this process now listens; the stale file was replaced by a live socket.
    EXPECT_EQ(create_local_server(name.constData()), 0);
    ASSERT_NE(m_localServer, nullptr);
    EXPECT_TRUE(m_localServer->isListening());
    EXPECT_EQ(m_localServer->parent(), QCoreApplication::instance());
    EXPECT_TRUE(S_ISSOCK(mode_of(name)));
    // All write bits are set, so users other than the owner may connect.
    EXPECT_EQ(mode_of(name) & 0222, 0222u);

    // A second instance finds the first one answering.
    QLocalServer* first = m_localServer;
    // With the first server still answering, a second call gives 1 and leaves m_localServer
    // pointing at the first.
    EXPECT_EQ(create_local_server(name.constData()), 1);
    EXPECT_EQ(m_localServer, first);
    // m_localServer is cleared, so later tests start with no server.
    delete first;
    m_localServer = nullptr;
}

TEST(LocalServer, LinkAtTheNameIsRemovedNotFollowed)
{
    QTemporaryDir dir;
    const QByteArray victim = dir.filePath("victim").toLocal8Bit();
    const QByteArray name = dir.filePath("instance").toLocal8Bit();
    QFile f(QString::fromLocal8Bit(victim));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    chmod(victim.constData(), 0600);
    ASSERT_EQ(symlink(victim.constData(), name.constData()), 0);

    // The symlink is removed and a socket made in its place, while the file it pointed to keeps
    // its 0600 mode.
    EXPECT_EQ(create_local_server(name.constData()), 0);
    EXPECT_TRUE(m_localServer->isListening());
    EXPECT_TRUE(S_ISSOCK(mode_of(name)));
    EXPECT_EQ(mode_of(victim) & 07777, 0600u);
    delete m_localServer;
    m_localServer = nullptr;
}

int main(int argc, char** argv)
{
    // QCoreApplication is made before any test, as the local server is parented to it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
