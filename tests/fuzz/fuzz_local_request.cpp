// Fuzz target: arbitrary bytes as a request on the local socket, which
// other users may be allowed to send: the server reads it, hands it to a
// handler that treats it as text and replies.
#include "status/socket/trans_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Treats the request as a C string, as a handler would, and replies with
// a rewritten text of the same length. A full-size request has size bytes
// and its NUL after them.
int handler(void*, char* buffer, int size)
{
    size_t len = strlen(buffer);
    if (len > size_t(size))
        std::abort();
    for (size_t i = 0; i < len; ++i)
        buffer[i] = buffer[i] == 'a' ? 'b' : buffer[i];
    return len % 2 ? 0 : 1;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    local_socket_timeout_ms = 200;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    if (size && send(pair[0], data, size, MSG_NOSIGNAL) != ssize_t(size))
        std::abort();
    shutdown(pair[0], SHUT_WR);
    Trans_Server server;
    if (server.handle_client(pair[1], handler, nullptr) != 0)
        std::abort();
    char reply[2048];
    while (recv(pair[0], reply, sizeof(reply), 0) > 0) { }
    close(pair[0]);
    return 0;
}
