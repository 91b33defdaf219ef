// The server side of the local socket: bind and listen with a mode that
// lets other users connect, check who connected (refusals are logged with a
// bounded volume), serve one request with time-outs and without SIGPIPE,
// and remove only the socket it bound.
#include "status/socket/trans_server.h"

#include "status/log/tqlog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

int local_socket_timeout_ms = 5000;

namespace {
constexpr int kBufferSize = 1024;

void log_line(const char* text)
{
    tqlog("%s", text);
    tqlog("\n");
}

}  // namespace

void local_socket_set_timeouts(int fd)
{
    timeval tv;
    tv.tv_sec = local_socket_timeout_ms / 1000;
    tv.tv_usec = (local_socket_timeout_ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

Trans_Server::Trans_Server() : fd(-1), boundDev(0), boundIno(0), bound(false)
{
    path[0] = '\0';
}

Trans_Server::~Trans_Server()
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    removeBoundSocket();
}

void Trans_Server::allowUser(uid_t uid)
{
    allowed.push_back(uid);
}

void Trans_Server::removeBoundSocket()
{
    if (!bound)
        return;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == boundDev
        && st.st_ino == boundIno)
        unlink(path);
    bound = false;
}

int Trans_Server::createServer(const char* p)
{
    if (!p)
        return -1;
    if (strlen(p) > size_t(kMaxSocketPath)) {
        log_line("server socket path too long");
        return -1;
    }
    if (fd >= 0)
        return -1;  // one socket per server
    memcpy(path, p, strlen(p) + 1);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_line("connect creat communication socket");
        fd = -1;
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        return -1;
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path, strlen(path));

    // Replace a socket this user left behind; anything else stays and
    // makes the bind fail.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid())
        unlink(path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        log_line("cannot bind server socket");
        close(fd);
        fd = -1;
        return -1;
    }
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        boundDev = st.st_dev;
        boundIno = st.st_ino;
        bound = true;
    }
    if (listen(fd, 1) != 0) {
        log_line("cannot listen sockfd");
        close(fd);
        fd = -1;
        removeBoundSocket();
        return -1;
    }
    // Other users may connect; who is served is decided per peer.
    if (bound)
        fchmodat(AT_FDCWD, path, 0666, AT_SYMLINK_NOFOLLOW);
    return fd;
}

bool local_peer_uid(int fd, uid_t* uid)
{
    ucred cred;
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    *uid = cred.uid;
    return true;
}

bool own_user_or_root(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

bool Trans_Server::userAllowed(uid_t uid) const
{
    return own_user_or_root(uid) || std::find(allowed.begin(), allowed.end(), uid) != allowed.end();
}

int Trans_Server::any_client_connected()
{
    return any_client_connected(nullptr);
}

int Trans_Server::any_client_connected(const StopSignal* stop)
{
    for (;;) {
        if (fd < 0)
            return -1;
        // Stopped (the caller has been asked to stop) or failed.
        if (wait_for_fd(fd, POLLIN, stop, -1) != StopWait::Ready)
            return -1;
        int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        uid_t uid = 0;  // logged as such when the kernel cannot tell
        if (local_peer_uid(client, &uid) && userAllowed(uid)) {
            refusals.logDue();
            return client;
        }
        close(client);
        refusals.refused(uid);
    }
}

int Trans_Server::handle_client(int client, int (*handler)(void*, char*, int), void* context)
{
    if (client < 0)
        return -1;
    local_socket_set_timeouts(client);
    // A full-size request still ends in a NUL.
    char buffer[kBufferSize + 1];
    memset(buffer, 0, sizeof(buffer));
    ssize_t n;
    do {
        n = recv(client, buffer, kBufferSize, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && handler && handler(context, buffer, kBufferSize) == 0) {
        size_t len = strnlen(buffer, kBufferSize);
        ssize_t sent;
        do {
            sent = send(client, buffer, len, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
    }
    close(client);
    return 0;
}

int set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}
