// Lumetray::getPrinters against a private scheduler: only queues of
// supported models that are not known by a link-local address reach the
// caller, whatever the caller's callback returns.
#include "status/cups/cupsquery.h"
#include "status/lumetray/lumetray.h"
#include "tests/support/cupsd_suite.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// filequeue is missing even from the scheduler's own list in the first test. Of the rest,
// getPrinters drops linklocal, lowercase and other.
const lume_test::QueueTable queues = {
    {"lp2200", "usb://Marlix/LP2200?serial=A1", "Marlix LP2200"},
    {"lm6550", "ipp://127.0.0.1:631/ipp/print", "Marlix LM6550NW"},
    {"linklocal", "ipp://[FE80::1%25eth0]/ipp/print", "Marlix LM6550NW"},
    {"lowercase", "socket://127.0.0.1:9100", "marlix lp2200"},
    {"other", "socket://127.0.0.1:9101", "Acme Inkblaster 9"},
    {"longname", "lpd://127.0.0.1/queue", "Marlix LX8500DN with duplex unit"},
    {"filequeue", "file:///dev/null", "Marlix LP2200"},
};

struct Seen {
    std::vector<std::string> names;
    int result = 0;
};

// Records each queue name it is handed and returns the result the test chose.
int remember(void* data, Printer_struct* printer)
{
    auto* seen = static_cast<Seen*>(data);
    seen->names.push_back(printer->name);
    return seen->result;
}
}  // namespace

class LumetrayPrinters : public lume_test::CupsdSuite<LumetrayPrinters> {
protected:
    static void SetUpTestSuite()
    {
        lume_test::LogCapture::instance();
        startWithQueues(queues);
    }
};

TEST_F(LumetrayPrinters, OnlySupportedQueuesReachTheCaller)
{
    // The scheduler itself lists the rejected queues too.
    Seen all;
    ASSERT_EQ(cups_get_printers(remember, &all), 0);
    std::sort(all.names.begin(), all.names.end());
    EXPECT_EQ(all.names,
              (std::vector<std::string> {"linklocal", "lm6550", "longname", "lowercase", "lp2200",
                                         "other"}));

    // Callback results 0 and 1 give the same three names, so the callback's return does not cut
    // the listing short.
    for (int result : {0, 1}) {
        Seen seen;
        seen.result = result;
        EXPECT_EQ(Lumetray::getPrinters(remember, &seen), 0);
        std::sort(seen.names.begin(), seen.names.end());
        EXPECT_EQ(seen.names, (std::vector<std::string> {"lm6550", "longname", "lp2200"}))
            << "callback result " << result;
    }
}

TEST_F(LumetrayPrinters, NullCallbackSkipsEveryQueue)
{
    // With no callback the call still returns 0.
    EXPECT_EQ(Lumetray::getPrinters(nullptr, nullptr), 0);
}
