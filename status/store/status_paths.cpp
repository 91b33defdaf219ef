// Where the shared status file and its lock live, and the group prefixes
// inside it.
#include "status/store/statusmanager.h"

const char* status_file = "/tmp/.status";
const char* status_lock_file = "/tmp/.lockstatus";
const char* statusKey = "printer/status/";
const char* printerinfoKey = "printer/info/";
const char* printersKey = "printer/mdl/";

int status_lock_wait_ms = 10000;
