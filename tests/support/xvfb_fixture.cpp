// Xvfb and trayer as child processes of the test.
#include "tests/support/xvfb_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lume_test {

namespace {

// Forks and executes argv with stdin and stdout on /dev/null, stderr
// dropped, keeping `keep_fd` open; -1 when fork fails.
pid_t launch(const std::vector<std::string>& args, const std::string& display, int keep_fd)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (keep_fd >= 0) {
        const int flags = fcntl(keep_fd, F_GETFD);
        fcntl(keep_fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    execvp(argv[0], argv.data());
    _exit(127);
}

void end(pid_t* pid)
{
    if (*pid <= 0)
        return;
    kill(*pid, SIGTERM);
    int status;
    bool gone = false;
    for (int waited = 0; waited < 5000 && !gone; waited += 10) {
        const pid_t r = waitpid(*pid, &status, WNOHANG);
        gone = r == *pid || (r < 0 && errno == ECHILD);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
        kill(*pid, SIGKILL);
        waitpid(*pid, &status, 0);
    }
    *pid = -1;
}

bool running(pid_t pid)
{
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

}  // namespace

XvfbFixture::~XvfbFixture()
{
    stop();
}

bool XvfbFixture::start(bool tray)
{
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + strerror(errno);
        return false;
    }
    // -displayfd: the server picks a free display and writes its number.
    xvfb_ = launch({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                    "0", "1024x768x24"},
                   "", fds[1]);
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (xvfb_ > 0 && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not report a display";
        stop();
        return false;
    }
    display_ = ":" + number;
    if (!tray)
        return true;

    trayer_ = launch({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                      "--height", "32", "--SetDockType", "true", "--transparent", "false"},
                     display_, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (trayer_ <= 0 || !running(trayer_)) {
        error_ = "trayer did not start";
        stop();
        return false;
    }
    return true;
}

void XvfbFixture::stop()
{
    end(&trayer_);
    end(&xvfb_);
    display_.clear();
}

}  // namespace lume_test
