// The silent name server: reads each query's header and question, records
// them and answers nothing.
#include "tests/support/name_server.h"

#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace lume_test {

namespace {
// The question of a query, or false when the datagram holds none: a
// 12-byte header, then the name as labels up to an empty one, then type.
bool parse_query(const unsigned char* data, size_t size, NameQuery* query)
{
    if (size < 12)
        return false;
    query->id = uint16_t(data[0] << 8 | data[1]);
    query->name.clear();
    size_t at = 12;
    while (at < size && data[at] != 0) {
        const size_t length = data[at];
        if (length > 63 || at + 1 + length >= size)
            return false;
        if (!query->name.empty())
            query->name += '.';
        query->name.append(reinterpret_cast<const char*>(data + at + 1), length);
        at += 1 + length;
    }
    if (at + 3 > size)
        return false;
    query->type = uint16_t(data[at + 1] << 8 | data[at + 2]);
    return true;
}
}  // namespace

SilentNameServer::~SilentNameServer()
{
    stop();
}

bool SilentNameServer::start(std::string* why, const std::string& host)
{
    return open(SOCK_DGRAM, host, 53, why);
}

std::vector<NameQuery> SilentNameServer::queries() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return queries_;
}

size_t SilentNameServer::received() const
{
    // Under the lock a query is either recorded or still in the socket.
    std::lock_guard<std::mutex> guard(mutex_);
    int waiting = 0;
    if (socket_fd() >= 0 && ioctl(socket_fd(), FIONREAD, &waiting) != 0)
        waiting = 0;
    return queries_.size() + (waiting > 0 ? 1 : 0);
}

size_t SilentNameServer::lookups(const std::string& name, uint16_t type) const
{
    std::set<uint16_t> ids;
    for (const NameQuery& q : queries())
        if (q.name == name && q.type == type)
            ids.insert(q.id);
    return ids.size();
}

void SilentNameServer::serve()
{
    const int fd = socket_fd();
    while (wait_readable(fd, -1) != Wait::Stopped) {
        std::lock_guard<std::mutex> guard(mutex_);
        unsigned char buffer[1500];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        NameQuery query;
        if (n > 0 && parse_query(buffer, size_t(n), &query))
            queries_.push_back(query);
    }
}

}  // namespace lume_test
