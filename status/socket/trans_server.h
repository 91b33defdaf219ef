// A small local-socket service: a server on a unix-domain stream socket
// that serves one request and one reply per client, a client that knocks
// or sends one request, and a helper that makes a descriptor non-blocking.
// Only peers of this user and root are served unless more are allowed;
// a request goes only to a server of this user or root.
#pragma once

#include "status/socket/refusal_log.h"
#include "status/threads/stop_signal.h"

#include <sys/types.h>
#include <vector>

// Receive and send time-out of every served and every client connection.
extern int local_socket_timeout_ms;  // 5000

// The longest socket path: the address holds 107 bytes with the NUL.
constexpr int kMaxSocketPath = 106;

class Trans_Server {
public:
    Trans_Server();
    ~Trans_Server();  // closes the socket and removes the file it bound

    // The listening descriptor, or -1 (null or too long a path, socket,
    // option, bind or listen failed). A stale socket of this user at the
    // path is replaced; any other file there makes the bind fail.
    int createServer(const char* path);
    // The next client of an allowed user, or -1; refused clients are
    // closed and logged (the first of a user, then a count a minute).
    int any_client_connected();
    // The same, but -1 as soon as a stop is requested (null: never).
    int any_client_connected(const StopSignal* stop);
    // Reads one request of at most 1024 bytes and hands it to the handler
    // terminated, with size 1024 (the buffer has one byte more for the
    // NUL); when the handler returns 0, sends back the buffer's text up to
    // its first NUL, at most 1024 bytes. Closes the client. 0, or -1 for a
    // negative descriptor.
    int handle_client(int fd, int (*handler)(void* context, char* buffer, int size), void* context);
    // Serve this user as well (before the server thread starts).
    void allowUser(uid_t uid);
    // Removes the socket file when it is still the one this server bound.
    void removeBoundSocket();

    Trans_Server(const Trans_Server&) = delete;
    Trans_Server& operator=(const Trans_Server&) = delete;

private:
    bool userAllowed(uid_t uid) const;

    int fd;
    char path[256];
    std::vector<uid_t> allowed;
    RefusalLog refusals;
    dev_t boundDev;
    ino_t boundIno;
    bool bound;
};

class Trans_Client {
public:
    explicit Trans_Client(const char* path);  // a longer path counts as none

    // 0 connected (and closed at once), -1 no path or no socket, -2 the
    // connection failed.
    int tryConnectToServer();
    // Sends the buffer's text, then reads the reply into the buffer (at
    // most size - 1 bytes, always terminated). 0 when a reply came, else
    // the number of bytes sent; -1 no path or socket, -2 no connection or
    // a server of another user than this one or root (nothing is sent and
    // the buffer is left as it is), -3 the send failed.
    int sendToServer(char* buffer, int size);

private:
    int connectedSocket(int* fd, const char* noPath, const char* noSocket,
                        const char* noConnection);
    // Whether the connected server runs as this user or root; logs a
    // refusal.
    static bool serverTrusted(int fd);

    char path[256];
};

// Applies local_socket_timeout_ms to a connection in both directions.
void local_socket_set_timeouts(int fd);

// The user of the process at the other end of a unix socket, as the kernel
// recorded it (for a server, the one that listened); false when unknown.
bool local_peer_uid(int fd, uid_t* uid);
// The rule both ends apply to each other: this user or root.
bool own_user_or_root(uid_t uid);

// Adds O_NONBLOCK to the descriptor's status flags: 0, or -1.
int set_nonblocking(int fd);
