// The UDP port of the SNMP device-id query: 161, the agent port. Only tests
// change it, in their own process with snmp_set_port, or for a child
// lumetray with the environment variable LUMETRAY_SNMP_PORT.
#pragma once

#include <string>

constexpr int snmp_default_port = 161;

// The port for the next query: the one set with snmp_set_port, else a valid
// LUMETRAY_SNMP_PORT, else 161.
int snmp_port();

// Test seam: the port for every query from now on; 0 returns to the rule
// above. A value outside 1..65535 counts as 0.
void snmp_set_port(int port);

// A port setting's text: decimal digits only, 1..65535; anything else
// (absent, empty, a sign, spaces, too large) gives 161.
int snmp_port_from_text(const char* text);

// The library's peer text for a peer address and a port: "a.b.c.d" becomes
// "a.b.c.d:port", "udp6:[addr]" becomes "udp6:[addr]:port". Any other text
// already names its transport and port, and is kept as it is.
std::string snmp_peer_with_port(const char* peer, int port);
