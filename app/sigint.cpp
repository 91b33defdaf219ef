// SIGINT hand-over. The handler may interrupt a thread that holds the log
// mutex, and a quit request made before the event loop runs would be lost,
// so the handler only writes a byte to a pipe; the GUI thread reads it in
// its event loop, logs and quits there.
#include "app/startup.h"

#include "status/log/tqlog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int sigint_pipe[2] = {-1, -1};
}

void quit(int)
{
    const int saved = errno;
    if (sigint_pipe[1] >= 0) {
        const char byte = 'q';
        ssize_t n = write(sigint_pipe[1], &byte, 1);  // a full pipe already holds a request
        (void)n;
    }
    errno = saved;
}

void install_sigint_handler()
{
    if (sigint_pipe[0] < 0 && pipe2(sigint_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        sigint_pipe[0] = sigint_pipe[1] = -1;
    }
    struct sigaction sa = {};
    sa.sa_handler = quit;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

void watch_sigint(QCoreApplication* app)
{
    if (sigint_pipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(sigint_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buf[64];
        while (read(sigint_pipe[0], buf, sizeof(buf)) > 0) { }
        tqlog("SIGINT quit");
        tqlog("\n");
        QCoreApplication::quit();
    });
}
