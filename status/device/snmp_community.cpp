// The read community setting. It is a credential, so it is read per query
// (a changed environment applies to the next poll) and never logged.
#include "status/device/snmp_community.h"

#include "status/log/tqlog.h"

#include <cstdlib>
#include <cstring>

const char* const snmp_default_community = "tarvok";

namespace {
// SNMP allows long communities, but a setting beyond this is a mistake.
constexpr size_t kMaxCommunity = 255;
}  // namespace

std::string snmp_read_community()
{
    const char* value = getenv("LUMETRAY_SNMP_COMMUNITY");
    if (!value || !*value)
        return snmp_default_community;
    if (strlen(value) > kMaxCommunity) {
        tqlog("snmp: community setting too long, default used");
        tqlog("\n");
        return snmp_default_community;
    }
    return value;
}
