// The accept loop of the local socket server. It waits for a client or for
// the stop request, whichever comes first, so stopping needs no knock.
#include "status/socket/serverthread.h"

#include "status/log/tqlog.h"

#include <chrono>
#include <unistd.h>

namespace {
constexpr std::chrono::seconds kRetry(2);
}

ServerThread::ServerThread(const char* p, QObject* parent)
    : StoppableThread(parent), path(p ? QString::fromLatin1(p) : QString())
{
    server.createServer(p);
    tqlog("create server:%s", p ? p : "");
    tqlog("\n");
}

ServerThread::~ServerThread()
{
    const QByteArray name = path.toLatin1();
    tqlog("delete server:%s", name.constData());
    tqlog("\n");
    stopAndJoin();
    server.removeBoundSocket();
}

void ServerThread::run()
{
    while (!stopRequested()) {
        const int client = server.any_client_connected(stopSignal());
        if (client >= 0) {
            // Nobody to serve it: do not leak the descriptor.
            if (receivers(SIGNAL(client_connect(int))) > 0)
                emit client_connect(client);
            else
                ::close(client);
            continue;
        }
        if (!stopRequested())
            sleepUnlessStopped(kRetry);  // no socket, or accept failed
    }
    acknowledgeStop();
}
