// Fuzz targets' start-up: the log goes to /dev/null, so a run's speed is
// not spent writing it. Include from exactly one file of a fuzz target.
#pragma once

#include "status/log/tqlog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_file = "/dev/null";
    log_init();
    return 0;
}
