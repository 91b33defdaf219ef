// The session callback's answers for each operation and PDU kind, with
// PDUs built by the SNMP library itself.
#include "status/device/snmpquery.h"
#include "tests/status/device/net_test_app.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmp_impl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using lume_test::LogMark;

namespace {

// The request id every run() state awaits; cases pass kAwaited + 1 or + 5 to stand for an answer
// to some other request, which is why the logged ids read 4716 (4711 + 5) and 4711.
constexpr int kAwaited = 4711;

// One variable for make_pdu: the type picks the OID and payload, and value is used only for types
// other than ASN_INTEGER and ASN_COUNTER.
struct Var {
    u_char type;
    std::string value;
};

// Builds a PDU of the given command through the library, with one varbind per Var; run() frees it.
// An empty list gives a PDU without varbinds, as the wrong-type and unexpected-response checks
// need.
netsnmp_pdu* make_pdu(int command, const std::vector<Var>& vars)
{
    netsnmp_pdu* pdu = snmp_pdu_create(command);
    for (const Var& v : vars) {
        if (v.type == ASN_INTEGER) {
            // An integer under the device-id OID, so the callback sees the right object with the
            // wrong type and must skip it.
            long n = 7;
            snmp_pdu_add_variable(pdu, snmp_deviceid_oid, snmp_deviceid_oid_length, ASN_INTEGER, &n,
                                  sizeof(n));
        } else if (v.type == ASN_COUNTER) {
            // A Report's counter for unknown engine ids.
            const oid report[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 4, 0};
            u_long n = 1;
            snmp_pdu_add_variable(pdu, report, 11, ASN_COUNTER, &n, sizeof(n));
        } else {
            // Any other type, SNMP_NOSUCHOBJECT with an empty value included, goes under the
            // device-id OID with the value's bytes as payload.
            snmp_pdu_add_variable(pdu, snmp_deviceid_oid, snmp_deviceid_oid_length, v.type,
                                  v.value.data(), v.value.size());
        }
    }
    return pdu;
}

// What one callback call leaves behind: its return value, the three state fields read back after
// the call, the caller's buffer as text and the session's error number.
struct Outcome {
    int returned;
    int waiting;
    int status;
    int result;
    std::string buffer;
    int sessionError;
};

// Calls the callback once with a fresh session and a state awaiting kAwaited, with a buffer of
// length bytes (16 by default) prefilled with "before", so an unchanged buffer shows nothing was
// copied. The PDU, if any, is freed here after the call.
Outcome run(int operation, int requestId, netsnmp_pdu* pdu, int length = 16)
{
    netsnmp_session session;
    snmp_sess_init(&session);
    char buffer[64];
    memset(buffer, 0, sizeof(buffer));
    strcpy(buffer, "before");
    // The "other operation" case reads back waiting 1, status 0 and result -1, the values set
    // here, so every expectation is measured against this starting state.
    snmp_request_state st
        = {1, 0, kAwaited, buffer, length, -1, snmp_deviceid_oid, snmp_deviceid_oid_length};
    Outcome o;
    o.returned = snmp_response_callback(operation, &session, requestId, pdu, &st);
    o.waiting = st.waiting;
    o.status = st.status;
    o.result = st.result;
    o.buffer = buffer;
    o.sessionError = session.s_snmp_errno;
    if (pdu)
        snmp_free_pdu(pdu);
    return o;
}

}  // namespace

TEST(SnmpCallbackTest, AnswersEachOperationAndPduKind)
{
    net_test::ensure_app_and_log();
    const int received = NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE;
    struct Case {
        const char* name;
        int operation;
        int requestId;
        int command;  // 0: no PDU
        std::vector<Var> vars;
        Outcome expected;
    };
    // The two length cases bear out the buffer rule: with length 16 a 16-character value gives
    // result -1 and leaves "before", while a 15-character one is copied, leaving room for the
    // terminator.
    const std::vector<Case> cases = {
        {"response with a fitting value",
         received,
         kAwaited,
         SNMP_MSG_RESPONSE,
         {{ASN_OCTET_STR, "STS:abc"}},
         {0, 0, 0, 0, "STS:abc", 0}},
        {"last of several values wins, other types skipped",
         received,
         kAwaited,
         SNMP_MSG_RESPONSE,
         {{ASN_OCTET_STR, "first"}, {ASN_INTEGER, ""}, {ASN_OCTET_STR, "last"}},
         {0, 0, 0, 0, "last", 0}},
        {"value as long as the buffer is not copied",
         received,
         kAwaited,
         SNMP_MSG_RESPONSE,
         {{ASN_OCTET_STR, std::string(16, 'v')}},
         {0, 0, 0, -1, "before", 0}},
        {"value one shorter than the buffer is copied",
         received,
         kAwaited,
         SNMP_MSG_RESPONSE,
         {{ASN_OCTET_STR, std::string(15, 'v')}},
         {0, 0, 0, 0, std::string(15, 'v'), 0}},
        {"noSuchObject ends the wait without a value",
         received,
         kAwaited,
         SNMP_MSG_RESPONSE,
         {{SNMP_NOSUCHOBJECT, ""}},
         {0, 0, 0, -1, "before", 0}},
        {"report keeps waiting",
         received,
         kAwaited,
         SNMP_MSG_REPORT,
         {{ASN_COUNTER, ""}},
         {1, 1, 1, -1, "before", SNMPERR_UNKNOWN_ENG_ID}},
        {"report for another request is still a report",
         received,
         kAwaited + 1,
         SNMP_MSG_REPORT,
         {{ASN_COUNTER, ""}},
         {1, 1, 1, -1, "before", SNMPERR_UNKNOWN_ENG_ID}},
        {"other pdu type is a protocol error",
         received,
         kAwaited,
         SNMP_MSG_GET,
         {},
         {0, 1, 1, -1, "before", SNMPERR_PROTOCOL}},
        {"answer to another request is ignored",
         received,
         kAwaited + 1,
         SNMP_MSG_RESPONSE,
         {{ASN_OCTET_STR, "STS:other"}},
         {0, 1, 0, -1, "before", 0}},
        {"message without pdu", received, kAwaited, 0, {}, {1, 1, 0, -1, "before", 0}},
        {"message without pdu, other id",
         received,
         kAwaited + 1,
         0,
         {},
         {1, 1, 0, -1, "before", 0}},
        {"timed out",
         NETSNMP_CALLBACK_OP_TIMED_OUT,
         kAwaited,
         0,
         {},
         {1, 1, 2, -1, "before", SNMPERR_TIMEOUT}},
        {"disconnected",
         NETSNMP_CALLBACK_OP_DISCONNECT,
         kAwaited,
         0,
         {},
         {1, 1, 1, -1, "before", SNMPERR_ABORT}},
        {"other operation",
         NETSNMP_CALLBACK_OP_SEND_FAILED,
         kAwaited,
         0,
         {},
         {1, 1, 0, -1, "before", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Command 0 stands for no PDU, so the callback gets a null pointer, as it does for
        // time-outs and disconnects.
        netsnmp_pdu* pdu = c.command ? make_pdu(c.command, c.vars) : nullptr;
        Outcome o = run(c.operation, c.requestId, pdu);
        EXPECT_EQ(c.expected.returned, o.returned);
        EXPECT_EQ(c.expected.waiting, o.waiting);
        EXPECT_EQ(c.expected.status, o.status);
        EXPECT_EQ(c.expected.result, o.result);
        EXPECT_EQ(c.expected.buffer, o.buffer);
        EXPECT_EQ(c.expected.sessionError, o.sessionError);
    }
}

TEST(SnmpCallbackTest, LogsAnswersToOtherRequestsAndNamesTheWrongPduType)
{
    net_test::ensure_app_and_log();
    LogMark mark;
    // An empty response for request 4716 while 4711 is awaited; the log line names both ids and
    // the response's command number.
    run(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, kAwaited + 5, make_pdu(SNMP_MSG_RESPONSE, {}));
    EXPECT_NE(std::string::npos,
              mark.since().find("snmp:Unexpected response (ReqID: 4716,4711 - Cmd 162)\n"));

    // A GET PDU carrying the awaited id: the protocol-error case, whose detail lands in the
    // library's error text.
    run(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, kAwaited, make_pdu(SNMP_MSG_GET, {}));
    // The library's error text carries the detail the callback set.
    const std::string text = snmp_api_errstring(SNMPERR_PROTOCOL);
    EXPECT_NE(std::string::npos, text.find("Expected RESPONSE-PDU but got GET-PDU")) << text;
}
