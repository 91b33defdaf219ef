// The client side of the local socket: a knock that only connects, and one
// request with its reply, both bounded in time and without SIGPIPE. A
// request goes only to a server of this user or root: another user may
// have bound the path first.
#include "status/socket/trans_server.h"

#include "status/log/tqlog.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
void log_line(const char* text)
{
    tqlog("%s", text);
    tqlog("\n");
}
}  // namespace

Trans_Client::Trans_Client(const char* p)
{
    path[0] = '\0';
    if (p && strlen(p) <= size_t(kMaxSocketPath))
        memcpy(path, p, strlen(p) + 1);
}

int Trans_Client::connectedSocket(int* out, const char* noPath, const char* noSocket,
                                  const char* noConnection)
{
    if (!path[0]) {
        log_line(noPath);
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_line(noSocket);
        return -1;
    }
    // The send time-out also bounds a connect to a full backlog.
    local_socket_set_timeouts(fd);
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path, strlen(path));
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (noConnection)
            log_line(noConnection);
        close(fd);
        return -2;
    }
    *out = fd;
    return 0;
}

bool Trans_Client::serverTrusted(int fd)
{
    // The credentials of a unix socket's peer are those of the process
    // that listened, set by the kernel.
    uid_t uid;
    if (!local_peer_uid(fd, &uid)) {
        log_line("cannot get local server credentials");
        return false;
    }
    if (own_user_or_root(uid))
        return true;
    tqlog("refused local server of user %u", unsigned(uid));
    tqlog("\n");
    return false;
}

int Trans_Client::tryConnectToServer()
{
    int fd = -1;
    int rc = connectedSocket(&fd, "tryConnectToServer:cannot get server path",
                             "tryConnectToServer:cannot creat socket", nullptr);
    if (rc != 0)
        return rc;
    close(fd);
    return 0;
}

int Trans_Client::sendToServer(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    int fd = -1;
    int rc = connectedSocket(&fd, "cannot get server path", "cannot creat socket",
                             "cannot connect server");
    if (rc != 0)
        return rc;
    if (!serverTrusted(fd)) {
        close(fd);
        return -2;
    }
    const size_t len = strnlen(buffer, size_t(size));
    ssize_t written;
    do {
        written = send(fd, buffer, len, MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        log_line("cannot write to server");
        close(fd);
        return -3;
    }
    memset(buffer, 0, size_t(size));
    ssize_t n;
    do {
        n = recv(fd, buffer, size_t(size - 1), 0);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n > 0 ? 0 : int(written);
}
