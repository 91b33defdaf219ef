// The SNMP device-id query: one SNMPv2c GET of the printer's IEEE 1284
// device-id object, up to three attempts, each with its own session.
#pragma once

#include <cstdint>

struct snmp_session;
struct snmp_pdu;
class StopSignal;

// The device-id object, instance 1, and its length in sub-identifiers.
extern const unsigned long snmp_deviceid_oid[];
extern const int snmp_deviceid_oid_length;

// Shared between one query and the session callback; lives on the caller's
// stack for one call of snmp_get_deviceid.
struct snmp_request_state {
    int32_t waiting;
    int32_t status;  // 0 none, 1 error, 2 time-out
    int32_t requestId;
    char* buffer;
    int32_t length;
    int32_t result;  // -1 until a value was copied into buffer, then 0
    const unsigned long* oid;
    int oidLength;
};

// 0 with the NUL-terminated device id in buffer, -1 otherwise. Blocks for
// up to three attempts of about 2 seconds each. The peer is "a.b.c.d" or
// "udp6:[addr]"; the query goes to its UDP port snmp_port() (snmp_port.h).
int snmp_get_deviceid(char* peer, char* buffer, int length);
// The same, ended (-1) as soon as `stop` is requested, also mid-wait.
int snmp_get_deviceid(char* peer, char* buffer, int length, const StopSignal* stop);

// One attempt: open, send, wait, close. 1 when the session cannot be
// opened, else 0; the outcome is in the state record.
int snmp_handler(snmp_session& session, void* state);

// The session callback, run inside the library's read and time-out calls.
int snmp_response_callback(int operation, snmp_session* session, int requestId, snmp_pdu* pdu,
                           void* state);

// The same GET for any object with the library's synchronous request call;
// 0 when a value was copied, 1 otherwise.
int snmp_get_string_sync(char* peer, char* buffer, int length, const unsigned long* oid,
                         int oidLength);

// Closes every session the library still keeps in its global list.
void snmp_cleanup();
