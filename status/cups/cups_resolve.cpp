// Device URI resolution: a DNS-SD service that this machine announces
// becomes an "ippusb" URI; anything else becomes "lpd://" with the last
// IPv4 address of its host. The resolver and the host look-up run on a
// helper thread that the caller's stop abandons, since either may wait on
// the network (a name server that never answers) for many seconds.
#include "status/cups/cupsquery.h"

#include "status/threads/stoppable_call.h"

#include <cups/cups.h>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

// Exported by libcups without a public header.
extern "C" const char* _httpResolveURI(const char* uri, char* resolved_uri, size_t resolved_size,
                                       int options, int (*cb)(void* context), void* context);

namespace {
constexpr int resolve_default_options = 0;
constexpr int resolve_seconds = 3;
}  // namespace

int resolve_timeout_cb(void* deadline)
{
    const auto* end = static_cast<const struct timeval*>(deadline);
    if (!end)
        return 0;
    struct timeval now;
    gettimeofday(&now, nullptr);
    if (now.tv_sec != end->tv_sec)
        return now.tv_sec < end->tv_sec ? 1 : 0;
    return now.tv_usec < end->tv_usec ? 1 : 0;
}

namespace {
// The resolved URI, or empty when the resolver fails or runs out of time.
// Runs on the helper thread.
std::string resolve(const std::string& given)
{
    struct timeval deadline;
    gettimeofday(&deadline, nullptr);
    deadline.tv_sec += resolve_seconds;

    // Resolve into a buffer of the library's own URI size, so a small
    // caller's buffer never cuts the URI before its host is read.
    char work[HTTP_MAX_URI];
    if (!_httpResolveURI(given.c_str(), work, sizeof(work), resolve_default_options,
                         resolve_timeout_cb, &deadline))
        return std::string();

    if (strncmp(work, "ipp://localhost.", 16) == 0) {
        size_t at = given.find("://");
        return "ippusb" + (at == std::string::npos ? std::string() : given.substr(at));
    }

    char scheme[32], userpass[256], host[1024], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, work, scheme, sizeof(scheme), userpass,
                        sizeof(userpass), host, sizeof(host), &port, resource, sizeof(resource))
        < HTTP_URI_STATUS_OK)
        host[0] = '\0';

    char address[256] = "";
    if (host[0]) {
        char service[16];
        snprintf(service, sizeof(service), "%d", port);
        http_addrlist_t* list = httpAddrGetList(host, AF_UNSPEC, service);
        for (http_addrlist_t* a = list; a; a = a->next) {
            if (a->addr.addr.sa_family == AF_INET)
                httpAddrString(&a->addr, address, sizeof(address));
        }
        httpAddrFreeList(list);
    }
    return std::string("lpd://") + address;
}
}  // namespace

int cups_resolve_uri(const char* uri, char* resolved, int size, const StopSignal* stop)
{
    if (!uri || !resolved || size <= 0)
        return -1;
    // The caller may hand the same buffer for both.
    const std::string given(uri);
    const std::optional<std::string> result
        = call_until_stop<std::string>([given] { return resolve(given); }, stop);
    if (!result || result->empty())
        return -1;
    memset(resolved, 0, size_t(size));
    snprintf(resolved, size_t(size), "%s", result->c_str());
    return 0;
}
