// Xvfb and trayer as child processes of the test.
#include "tests/support/xvfb_fixture.h"

#include "tests/support/child_launcher.h"
#include "tests/support/wait_until.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lume_test {

namespace {

// Starts args[0], found along PATH, with the environment changed as
// environment_with() does, stdin and stdout on /dev/null, stderr dropped,
// keeping `keep_fd` open; -1 when the program is missing or fork fails.
// The child gets SIGTERM when the calling thread ends.
pid_t launch(std::vector<std::string> args, const std::vector<std::string>& env_changes,
             int keep_fd)
{
    // Everything the child needs is made here: between fork and exec it
    // makes system calls only.
    const std::string path = program_path(args[0]);
    if (path.empty())
        return -1;
    std::vector<char*> argv = c_strings(args);
    std::vector<std::string> env = environment_with(env_changes);
    std::vector<char*> envp = c_strings(env);
    const pid_t pid = fork_tied_child(SIGTERM);
    if (pid != 0)
        return pid;
    const int null = child_open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
        _exit(127);
    if (keep_fd >= 0 && fcntl(keep_fd, F_SETFD, 0) != 0)
        _exit(127);
    execve(path.c_str(), argv.data(), envp.data());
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

// Whether the default screen's system-tray selection has an owner: what a
// tray icon looks for before it docks.
bool tray_selection_owned(Display* x)
{
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    const Atom selection = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, selection) != None;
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
                   {"DBUS_SESSION_BUS_ADDRESS"}, fds[1]);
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
                     {"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS"}, -1);
    // The tray host is up once it owns the tray selection.
    Display* x = XOpenDisplay(display_.c_str());
    const bool owned = trayer_ > 0 && x
        && wait_until([&] { return tray_selection_owned(x) || !running(trayer_); },
                      std::chrono::milliseconds(20000), std::chrono::milliseconds(10))
        && tray_selection_owned(x);
    if (x)
        XCloseDisplay(x);
    if (!owned) {
        error_ = trayer_ > 0 && running(trayer_) ? "trayer did not take the tray selection"
                                                 : "trayer did not start";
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
