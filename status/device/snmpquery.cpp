// The SNMP device-id query over the library's single-session calls.
//
// Each attempt owns its session and waits on it with a select loop of its
// own. Every wait is bounded by the attempt's deadline (send time plus the
// request time-out): an answer that makes the library drop the request,
// such as a Report, must end as a time-out, not block the thread.
//
// The library is built without its own locking and keeps global state
// (request-id counters, error number and detail text), so every call into
// it is serialised by one mutex; only the waits run outside it, and the
// callback runs inside the read or time-out call that holds it.
#include "status/device/snmpquery.h"

#include "status/device/snmp_community.h"
#include "status/device/snmp_port.h"
#include "status/log/tqlog.h"
#include "status/threads/stop_signal.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmp_impl.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/select.h>
#include <type_traits>

static_assert(std::is_same<oid, unsigned long>::value, "sub-identifiers are unsigned long");

const unsigned long snmp_deviceid_oid[] = {1, 3, 6, 1, 4, 1, 2699, 1, 2, 1, 2, 1, 1, 3, 1};
const int snmp_deviceid_oid_length = sizeof(snmp_deviceid_oid) / sizeof(snmp_deviceid_oid[0]);

namespace {

constexpr long kRequestTimeoutUs = 2000000;
constexpr int kAttempts = 3;

std::mutex library_mutex;
std::once_flag library_once;

// The library's session defaults and transports, without its configuration
// files or MIB loading; the first snmp_sess_init sets them up, once.
void init_library()
{
    std::call_once(library_once, [] {
        std::lock_guard<std::mutex> guard(library_mutex);
        netsnmp_session session;
        snmp_sess_init(&session);
    });
}

// Fills a session for one query. The peer text and the community string
// must outlive the open calls, which copy them.
void fill_session(netsnmp_session& session, std::string& peer, std::string& community)
{
    {
        std::lock_guard<std::mutex> guard(library_mutex);
        snmp_sess_init(&session);
    }
    session.version = SNMP_VERSION_2c;
    session.peername = &peer[0];
    session.community = reinterpret_cast<u_char*>(&community[0]);
    session.community_len = community.size();
    session.timeout = kRequestTimeoutUs;
}

// Logs the library's text for a session that could not be opened.
void log_open_error(netsnmp_session& session)
{
    int sysErr = 0, snmpErr = 0;
    char* text = nullptr;
    snmp_error(&session, &sysErr, &snmpErr, &text);
    tqlog("snmp_open:%s", text ? text : "");
    tqlog("\n");
    free(text);
}

// Copies every OCTET STRING value shorter than the buffer, with its NUL;
// the last one wins. True when one was copied.
bool copy_octet_strings(netsnmp_variable_list* vars, char* buffer, int length)
{
    bool copied = false;
    for (netsnmp_variable_list* v = vars; v; v = v->next_variable) {
        if (v->type != ASN_OCTET_STR || !buffer || length <= 0)
            continue;
        if (v->val_len >= static_cast<size_t>(length))
            continue;
        if (v->val_len > 0)
            memcpy(buffer, v->val.string, v->val_len);
        buffer[v->val_len] = '\0';
        copied = true;
    }
    return copied;
}

void set_error(netsnmp_session* session, int error)
{
    if (session)
        session->s_snmp_errno = error;
    snmp_errno = error;
}

// The library opens its socket without close-on-exec; a shell command run
// by another thread must not inherit it.
void set_close_on_exec(void* sessp)
{
    netsnmp_transport* transport = snmp_sess_transport(sessp);
    if (transport && transport->sock >= 0) {
        int flags = fcntl(transport->sock, F_GETFD);
        if (flags >= 0)
            fcntl(transport->sock, F_SETFD, flags | FD_CLOEXEC);
    }
}

void close_session(void* sessp)
{
    std::lock_guard<std::mutex> guard(library_mutex);
    snmp_sess_close(sessp);
}

}  // namespace

int snmp_response_callback(int operation, snmp_session* session, int requestId, snmp_pdu* pdu,
                           void* state)
{
    auto* st = static_cast<snmp_request_state*>(state);
    if (!st)
        return 1;

    if (requestId != st->requestId) {
        if (pdu && pdu->command != SNMP_MSG_REPORT) {
            tqlog("snmp:Unexpected response (ReqID: %d,%d - Cmd %d)", requestId, st->requestId,
                  pdu->command);
            tqlog("\n");
            return 0;
        }
        if (!pdu && operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE)
            return 1;
    }

    switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
        if (!pdu)
            return 1;
        if (pdu->command == SNMP_MSG_RESPONSE) {
            st->waiting = 0;
            if (copy_octet_strings(pdu->variables, st->buffer, st->length))
                st->result = 0;
            return 0;
        }
        if (pdu->command == SNMP_MSG_REPORT) {
            // The library drops the request after this; the attempt then
            // waits out its deadline.
            st->status = 1;
            set_error(session, snmpv3_get_report_type(pdu));
            return 1;
        }
        {
            st->status = 1;
            set_error(session, SNMPERR_PROTOCOL);
            char detail[50];
            snprintf(detail, sizeof(detail), "Expected RESPONSE-PDU but got %s-PDU",
                     snmp_pdu_type(pdu->command));
            snmp_set_detail(detail);
        }
        return 0;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
        st->status = 2;
        set_error(session, SNMPERR_TIMEOUT);
        return 1;
    case NETSNMP_CALLBACK_OP_DISCONNECT:
        st->status = 1;
        set_error(session, SNMPERR_ABORT);
        return 1;
    default:
        return 1;
    }
}

namespace {
bool stop_requested(const StopSignal* stop)
{
    return stop && stop->requested();
}

// One attempt; the wait also ends when `stop` is requested.
int run_attempt(snmp_session& session, void* state, const StopSignal* stop)
{
    using Clock = std::chrono::steady_clock;
    auto* st = static_cast<snmp_request_state*>(state);

    void* sessp = nullptr;
    int requestId = 0;
    {
        std::lock_guard<std::mutex> guard(library_mutex);
        sessp = snmp_sess_open(&session);
        if (!sessp) {
            log_open_error(session);
            return 1;
        }
        set_close_on_exec(sessp);
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, st->oid, st->oidLength);
        netsnmp_session* ss = snmp_sess_session(sessp);
        ss->callback = snmp_response_callback;
        ss->callback_magic = st;

        requestId = snmp_sess_send(sessp, pdu);
        st->waiting = 1;
        st->requestId = requestId;
        if (requestId == 0) {
            snmp_free_pdu(pdu);
            st->status = 1;
            snmp_sess_close(sessp);
            return 0;
        }
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(kRequestTimeoutUs);

    for (;;) {
        fd_set fds;
        FD_ZERO(&fds);
        int numfds = 0;
        struct timeval tv = {0, 0};
        int block = 1;
        {
            std::lock_guard<std::mutex> guard(library_mutex);
            snmp_sess_select_info(sessp, &numfds, &fds, &tv, &block);
        }

        auto remaining
            = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        long waitUs = remaining.count() > 0 ? static_cast<long>(remaining.count()) : 0;
        if (!block) {
            long libraryUs = static_cast<long>(tv.tv_sec) * 1000000L + tv.tv_usec;
            if (libraryUs < waitUs)
                waitUs = libraryUs;
        }
        struct timeval wait = {waitUs / 1000000L, waitUs % 1000000L};

        const int stopFd = stop ? stop->fd() : -1;
        if (stopFd >= 0 && stopFd < FD_SETSIZE) {
            FD_SET(stopFd, &fds);
            if (stopFd >= numfds)
                numfds = stopFd + 1;
        }

        int ready = -1;
        if (numfds >= 0 && numfds <= FD_SETSIZE)
            ready = select(numfds, &fds, nullptr, nullptr, &wait);
        if (stop_requested(stop)) {
            close_session(sessp);
            return 0;  // asked to stop: no answer, no further attempt
        }

        if (ready > 0) {
            {
                std::lock_guard<std::mutex> guard(library_mutex);
                snmp_sess_read(sessp, &fds);
                if (!st->waiting) {
                    snmp_sess_close(sessp);
                    return 0;
                }
            }
            if (Clock::now() < deadline)
                continue;
        }
        if (ready >= 0) {
            // The request time-out, or the deadline passed while packets
            // kept arriving.
            {
                std::lock_guard<std::mutex> guard(library_mutex);
                snmp_sess_timeout(sessp);
            }
            tqlog("snmp:time out");
            tqlog("\n");
            close_session(sessp);
            return 0;
        }
        st->status = 1;
        tqlog("snmp:something error");
        tqlog("\n");
        close_session(sessp);
        return 0;
    }
}

}  // namespace

int snmp_handler(snmp_session& session, void* state)
{
    return run_attempt(session, state, nullptr);
}

int snmp_get_deviceid(char* peer, char* buffer, int length)
{
    return snmp_get_deviceid(peer, buffer, length, nullptr);
}

int snmp_get_deviceid(char* peer, char* buffer, int length, const StopSignal* stop)
{
    // Without an address the library would ask the local host, whose agent
    // must never stand in for the printer.
    if (!peer || !*peer || !buffer || length <= 0)
        return -1;
    init_library();

    std::string target = snmp_peer_with_port(peer, snmp_port());
    std::string community = snmp_read_community();
    netsnmp_session session;
    fill_session(session, target, community);

    snmp_request_state state;
    state.waiting = 0;
    state.status = 0;
    state.requestId = 0;
    state.buffer = buffer;
    state.length = length;
    state.result = -1;
    state.oid = snmp_deviceid_oid;
    state.oidLength = snmp_deviceid_oid_length;

    for (int attempt = 0; attempt < kAttempts && state.result == -1 && !stop_requested(stop);
         ++attempt)
        run_attempt(session, &state, stop);
    return state.result;
}

int snmp_get_string_sync(char* peer, char* buffer, int length, const unsigned long* oid,
                         int oidLength)
{
    if (!peer || !*peer || !buffer || length <= 0 || !oid || oidLength <= 0
        || oidLength > MAX_OID_LEN)
        return 1;
    init_library();

    std::string target = snmp_peer_with_port(peer, snmp_port());
    std::string community = snmp_read_community();
    netsnmp_session session;
    fill_session(session, target, community);

    // The synchronous call waits inside the library, so the lock is held
    // for the whole exchange. Nothing in the monitor uses this form.
    std::lock_guard<std::mutex> guard(library_mutex);
    void* sessp = snmp_sess_open(&session);
    if (!sessp) {
        log_open_error(session);
        return 1;
    }
    set_close_on_exec(sessp);
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, oid, oidLength);

    netsnmp_pdu* response = nullptr;
    int result = 1;
    int status = snmp_sess_synch_response(sessp, pdu, &response);
    if (status == STAT_SUCCESS && response) {
        if (response->errstat != SNMP_ERR_NOERROR) {
            tqlog("snmp: Error in packet: %s\n", snmp_errstring(response->errstat));
            tqlog("\n");
        } else if (copy_octet_strings(response->variables, buffer, length)) {
            result = 0;
        }
    } else {
        int sysErr = 0, snmpErr = 0;
        char* text = nullptr;
        snmp_sess_error(sessp, &sysErr, &snmpErr, &text);
        tqlog("snmp_synch_response:%s", text ? text : "");
        tqlog("\n");
        free(text);
    }
    if (response)
        snmp_free_pdu(response);
    snmp_sess_close(sessp);
    return result;
}

void snmp_cleanup()
{
    std::lock_guard<std::mutex> guard(library_mutex);
    snmp_close_sessions();
}
