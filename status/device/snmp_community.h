// Where the SNMP read community comes from: the environment variable
// LUMETRAY_SNMP_COMMUNITY when set and usable, else the default.
#pragma once

#include <string>

extern const char* const snmp_default_community;  // "tarvok"

// The community for the next query. Never log the value.
std::string snmp_read_community();
