// The accept loop of the local socket server and its shutdown: the stop
// request is seen after the next accept, which the destructor's knock
// brings about, and the thread is joined before the server goes.
#include "status/socket/serverthread.h"

#include "status/log/tqlog.h"

#include <unistd.h>

namespace {
constexpr int kRetryMs = 2000;
constexpr int kKnockMs = 100;
constexpr int kStepMs = 50;
}  // namespace

ServerThread::ServerThread(const char* p, QObject* parent)
    : StoppableThread(parent), path(p ? QString::fromLatin1(p) : QString())
{
    server.createServer(p);
    tqlog("create server:%s", p ? p : "");
    tqlog("\n");
}

ServerThread::~ServerThread()
{
    requestStop();
    const QByteArray name = path.toLatin1();
    tqlog("delete server:%s", name.constData());
    tqlog("\n");
    if (isRunning()) {
        // A knock makes a blocked accept return, so the loop sees the stop.
        Trans_Client knock(path.isNull() ? nullptr : name.constData());
        do
            knock.tryConnectToServer();
        while (stopRequested() && !wait(kKnockMs));
    }
    stopAndJoin();
    server.removeBoundSocket();
}

void ServerThread::run()
{
    for (;;) {
        if (stopRequested()) {
            acknowledgeStop();
            return;
        }
        int client = server.any_client_connected();
        if (client >= 0) {
            // Nobody to serve it: do not leak the descriptor.
            if (receivers(SIGNAL(client_connect(int))) > 0)
                emit client_connect(client);
            else
                ::close(client);
            continue;
        }
        for (int waited = 0; waited < kRetryMs && !stopRequested(); waited += kStepMs)
            QThread::msleep(kStepMs);
    }
}
