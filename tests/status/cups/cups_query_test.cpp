// The CUPS queries against a private scheduler with queues of supported and
// unsupported models, a file queue, two queues on one device URI and a job
// held printing.
#include "status/cups/cupsquery.h"
#include "tests/support/cupsd_suite.h"
#include "tests/support/log_capture.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <sys/time.h>
#include <string>
#include <vector>

using lume_test::LogMark;

namespace {

// Two queues share this URI, so that the processing test can find one idle and one busy queue
// behind one device.
const std::string shared_uri = "usb://Marlix/LP2600?serial=SHARED";
// The URI is 24 characters plus 280, so 304 in all, longer than the 255 characters a record keeps.
const std::string long_uri = "socket://127.0.0.1:9100/" + std::string(280, 'q');

// filequeue has a file: device and is left out of the enumeration, so six of these seven queues
// are reported.
const lume_test::QueueTable queues = {
    {"lp2200", "usb://Marlix/LP2200?serial=A1", "Marlix LP2200"},
    {"lm6500", "socket://127.0.0.1:9100", "Marlix LM6500NW"},
    {"other", "ipp://127.0.0.1/ipp/print", "Acme Inkblaster 9"},
    {"filequeue", "file:///dev/null", "Marlix LP2200"},
    // Same device URI: the idle one sorts first.
    {"s1_idle", shared_uri, "Marlix LP2600"},
    {"s2_busy", shared_uri, "Marlix LP2600"},
    {"longuri", long_uri, "Marlix LP3300DN"},
};

// The map is keyed by name, so it iterates in sorted order, which the name check relies on. Each
// record is copied out inside the callback.
std::map<std::string, Printer_struct> collect(int (*enumerate)(printer_cb, void*), int* rc)
{
    std::map<std::string, Printer_struct> seen;
    *rc = enumerate(
        [](void* ctx, Printer_struct* p) {
            (*static_cast<std::map<std::string, Printer_struct>*>(ctx))[p->name] = *p;
            return 1;
        },
        &seen);
    return seen;
}

// find returns the first job with the given id, or null when the list has none.
struct JobList {
    std::vector<Job_struct> jobs;
    static void add(void* ctx, Job_struct* job)
    {
        static_cast<JobList*>(ctx)->jobs.push_back(*job);
    }
    const Job_struct* find(int id) const
    {
        for (const auto& j : jobs)
            if (j.jobId == id)
                return &j;
        return nullptr;
    }
};

// Formats with %c in local time, as the expected text of a job's timeText.
std::string local_time_text(int64_t seconds)
{
    time_t t = time_t(seconds);
    struct tm local;
    localtime_r(&t, &local);
    char text[256];
    strftime(text, sizeof(text), "%c", &local);
    return text;
}

class CupsQueries : public lume_test::CupsdSuite<CupsQueries> {
protected:
    static void SetUpTestSuite()
    {
        lume_test::LogCapture::instance();
        startWithQueues(queues);
        // setDefault is skipped when the start has already failed fatally.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(cupsd->setDefault("lp2200")) << cupsd->lastError();
    }
    // Jobs are cancelled after each test on the three queues the tests submit to. Otherwise a job
    // left processing would turn a later processing test's answer to 1.
    void TearDown() override
    {
        for (const char* q : {"s1_idle", "s2_busy", "lp2200"})
            EXPECT_TRUE(cupsd->cancelJobs(q)) << cupsd->lastError();
    }
};

TEST_F(CupsQueries, EnumerationYieldsEveryQueueButFileQueuesWithTheirFields)
{
    LogMark mark;
    // -5 is no result the call gives here, so the check below shows the enumeration really set rc.
    int rc = -5;
    auto seen = collect(cups_get_printers, &rc);
    EXPECT_EQ(rc, 0);

    std::vector<std::string> names;
    for (const auto& [name, record] : seen)
        names.push_back(name);
    EXPECT_EQ(
        names,
        (std::vector<std::string> {"lm6500", "longuri", "lp2200", "other", "s1_idle", "s2_busy"}));

    for (const auto& q : queues) {
        if (!seen.count(q.name))
            continue;
        SCOPED_TRACE(q.name);
        const Printer_struct& p = seen[q.name];
        EXPECT_STREQ(p.makeAndModel, q.model.c_str());
        // Device URIs are compared only up to 255 characters, as the record holds no more.
        EXPECT_STREQ(p.deviceUri, q.uri.substr(0, 255).c_str());
        EXPECT_EQ(p.isDefault, q.name == "lp2200");
        // Enumeration leaves the connection, status and level fields unset: an empty connectTo,
        // not connected, and -1 for status, toner and drum.
        EXPECT_STREQ(p.connectTo, "");
        EXPECT_FALSE(p.isConnected);
        EXPECT_EQ(p.status, -1);
        EXPECT_EQ(p.tonerLevel, -1);
        EXPECT_EQ(p.drumLevel, -1);
    }
    // A device URI longer than the field is cut to 255 characters.
    EXPECT_EQ(strlen(seen["longuri"].deviceUri), 255u);

    // The skipped file queue's options are still logged between the marks.
    const std::string text = mark.since();
    // The logged options of the skipped file queue appear between ====== marks.
    EXPECT_NE(text.find("======\n"), std::string::npos);
    EXPECT_NE(text.find("device-uri:file:///dev/null\n"), std::string::npos);
    EXPECT_NE(text.find("printer-make-and-model:Acme Inkblaster 9\n"), std::string::npos);
}

TEST_F(CupsQueries, CallbackResultDoesNotStopTheEnumeration)
{
    int calls = 0;
    EXPECT_EQ(cups_get_printers(
                  [](void* ctx, Printer_struct*) {
                      ++*static_cast<int*>(ctx);
                      return 0;
                  },
                  &calls),
              0);
    // Every callback returns 0, yet all six reported queues are still delivered.
    EXPECT_EQ(calls, 6);
}

TEST_F(CupsQueries, NullCallbackIsRefusedByTheFunctionAndIgnoredByTheManager)
{
    LogMark mark;
    // A null callback is refused with -2 before CUPS is asked, so nothing is logged. CupsManager
    // instead returns 0 and still works with a real callback.
    EXPECT_EQ(cups_get_printers(nullptr, nullptr), -2);
    EXPECT_EQ(mark.since(), "");  // CUPS was not asked

    CupsManager manager;
    EXPECT_EQ(manager.getPrinters(nullptr, nullptr), 0);

    std::vector<std::string> names;
    EXPECT_EQ(manager.getPrinters(
                  [](void* ctx, Printer_struct* p) {
                      static_cast<std::vector<std::string>*>(ctx)->push_back(p->name);
                      return 1;
                  },
                  &names),
              0);
    EXPECT_EQ(names.size(), 6u);
}

TEST_F(CupsQueries, DefaultDestinationFollowsTheScheduler)
{
    EXPECT_STREQ(cups_get_default_printer(), "lp2200");
    ASSERT_TRUE(cupsd->setDefault("lm6500")) << cupsd->lastError();
    CupsManager manager;
    EXPECT_STREQ(manager.getDefaultPrinter(), "lm6500");
    int rc;
    auto seen = collect(cups_get_printers, &rc);
    EXPECT_TRUE(seen["lm6500"].isDefault);
    EXPECT_FALSE(seen["lp2200"].isDefault);
    // The default is put back so that later tests again find lp2200 as the default.
    ASSERT_TRUE(cupsd->setDefault("lp2200")) << cupsd->lastError();
    EXPECT_STREQ(cups_get_default_printer(), "lp2200");
}

TEST_F(CupsQueries, OptionGettersCopyCutOrLeaveTheBufferAlone)
{
    struct Case {
        int (*getter)(const char*, char*, int);
        const char* queue;
        int size;
        std::string expected;
    };
    const Case cases[] = {
        {cups_get_printer_make_and_model, "lm6500", 256, "Marlix LM6500NW"},
        {cups_get_printer_device_uri, "lp2200", 256, "usb://Marlix/LP2200?serial=A1"},
        {cups_get_printer_make_and_model, "lm6500", 8, "Marlix "},
        {cups_get_printer_device_uri, "longuri", 256, long_uri.substr(0, 255)},
        // No destination of that name: the buffer keeps what it held.
        {cups_get_printer_make_and_model, "no_such_queue", 256, "old"},
        {cups_get_printer_device_uri, "no_such_queue", 256, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.queue) + " size " + std::to_string(c.size));
        char buffer[300];
        memset(buffer, 'x', sizeof(buffer));
        memcpy(buffer, "old", 4);
        // Size 8 yields "Marlix ", seven characters and a terminator. The 'x' at buffer[size]
        // proves nothing was written past the given size. An unknown queue still returns 0 but
        // leaves "old".
        EXPECT_EQ(c.getter(c.queue, buffer, c.size), 0);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(buffer[c.size], 'x');  // nothing written past the given size
    }
}

TEST_F(CupsQueries, ProcessingTestMatchesTheExactDeviceUriOfABusyQueue)
{
    // With no job yet, the shared URI answers 0.
    EXPECT_EQ(cups_get_printer_status(shared_uri.c_str()), 0);

    ASSERT_GT(cupsd->submitJob("s2_busy"), 0) << cupsd->lastError();
    LogMark mark;
    struct Case {
        std::string uri;
        int expected;
    };
    const Case cases[] = {
        {shared_uri, 1},                           // idle s1_idle comes first; s2_busy still counts
        {"usb://marlix/lp2600?serial=shared", 0},  // case matters
        {"usb://Marlix/LP2600", 0},
        {"usb://Marlix/LP2200?serial=A1", 0},  // idle queue of its own
        {"file:/dev/null", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cups_get_printer_status(c.uri.c_str()), c.expected) << c.uri;
    // Only an exact, case-sensitive match of the device URI counts. The one log line names the
    // busy queue, although the idle queue sorts first.
    EXPECT_EQ(mark.since(), "cups printer: s2_busy status is processing\n");
}

TEST_F(CupsQueries, ProcessingTestWithoutUriLogsAndSaysNo)
{
    LogMark mark;
    EXPECT_EQ(cups_get_printer_status(nullptr), 0);
    EXPECT_EQ(mark.since(), "cups get printer url status:no device url!\n");
}

TEST_F(CupsQueries, JobHeldPrintingIsReportedWithItsFields)
{
    const time_t before = time(nullptr);
    // The job is submitted with 2 copies and 3000 bytes of data, so kOctets is expected to be 3.
    // The time before and after the submission bounds timeAtCreation.
    const int id = cupsd->submitJob("s2_busy", "Quarterly report", 2, 3000);
    const time_t after = time(nullptr);
    ASSERT_GT(id, 0) << cupsd->lastError();

    JobList list;
    LogMark mark;
    EXPECT_EQ(cups_get_job(JobList::add, &list, "s2_busy", nullptr), 0);
    ASSERT_NE(list.find(id), nullptr);
    for (const auto& j : list.jobs)
        EXPECT_STREQ(j.printer, "s2_busy");
    const Job_struct& job = *list.find(id);
    EXPECT_STREQ(job.jobName, "Quarterly report");
    EXPECT_STREQ(job.user, "root");
    EXPECT_STREQ(job.printer, "s2_busy");
    EXPECT_EQ(job.jobId, id);
    // The job stays in state 5, processing, so it is listed under its queue and under
    // not-completed.
    EXPECT_EQ(job.jobState, 5);  // processing
    EXPECT_EQ(job.copies, 2);
    EXPECT_EQ(job.kOctets, 3);  // 3000 bytes
    EXPECT_EQ(job.sheetsCompleted, 0);
    EXPECT_GE(job.timeAtCreation, int64_t(before));
    EXPECT_LE(job.timeAtCreation, int64_t(after));
    EXPECT_EQ(std::string(job.timeText), local_time_text(job.timeAtCreation));
    EXPECT_NE(mark.since().find("job name:Quarterly report\n"), std::string::npos);

    // The same job through CupsManager and for all queues.
    JobList all;
    CupsManager manager;
    EXPECT_EQ(manager.getJobs(JobList::add, &all, nullptr, "not-completed"), 0);
    ASSERT_NE(all.find(id), nullptr);
    EXPECT_STREQ(all.find(id)->printer, "s2_busy");
}

TEST_F(CupsQueries, WhichJobsSelectsByState)
{
    const int done = cupsd->submitJob("lp2200", "finished one");
    ASSERT_GT(done, 0) << cupsd->lastError();
    // The first job is cancelled, so it shows up as completed, in state 7. The second job stays
    // processing.
    ASSERT_TRUE(cupsd->cancelJobs("lp2200")) << cupsd->lastError();
    const int busy = cupsd->submitJob("lp2200", "running one");
    ASSERT_GT(busy, 0) << cupsd->lastError();

    struct Case {
        const char* which;
        bool seesDone;
        bool seesBusy;
    };
    const Case cases[] = {
        {nullptr, true, true},  // "all"
        {"all", true, true},
        {"completed", true, false},
        {"not-completed", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which ? c.which : "(null)");
        JobList list;
        EXPECT_EQ(cups_get_job(JobList::add, &list, "lp2200", c.which), 0);
        EXPECT_EQ(list.find(done) != nullptr, c.seesDone);
        EXPECT_EQ(list.find(busy) != nullptr, c.seesBusy);
        if (list.find(done)) {
            EXPECT_EQ(list.find(done)->jobState, 7);  // canceled
        }
        for (const auto& j : list.jobs)
            EXPECT_STREQ(j.printer, "lp2200");
    }
}

TEST_F(CupsQueries, JobsOfAnUnknownQueueAreAnError)
{
    // The second name gives no queue URI that fits its 256 bytes.
    for (const std::string& name : {std::string("no_such_queue"), std::string(300, 'n')}) {
        JobList list;
        // An unknown queue gives 1 and delivers no job.
        EXPECT_EQ(cups_get_job(JobList::add, &list, name.c_str(), nullptr), 1);
        EXPECT_TRUE(list.jobs.empty());
    }
}

TEST_F(CupsQueries, ResolutionGivesTheLastIpv4AddressAsLpd)
{
    struct Case {
        const char* uri;
        int size;
        int rc;
        const char* expected;
    };
    const Case cases[] = {
        {"ipp://127.0.0.1:631/ipp/print", 256, 0, "lpd://127.0.0.1"},
        {"ipp://localhost/ipp/print", 256, 0, "lpd://127.0.0.1"},
        {"socket://127.0.0.1:9100", 256, 0, "lpd://127.0.0.1"},
        {"ipp://[::1]:631/ipp/print", 256, 0, "lpd://"},    // no IPv4 address
        {"ipp://127.0.0.1/ipp/print", 10, 0, "lpd://127"},  // the result is cut, not the URI
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        char resolved[256];
        memset(resolved, 'x', sizeof(resolved));
        EXPECT_EQ(cups_resolve_uri(c.uri, resolved, c.size), c.rc);
        EXPECT_STREQ(resolved, c.expected);
    }

    // The given and the resolved buffer may be one.
    char inPlace[256] = "ipp://127.0.0.1:631/ipp/print";
    // The input and output buffers may be the same array.
    EXPECT_EQ(cups_resolve_uri(inPlace, inPlace, sizeof(inPlace)), 0);
    EXPECT_STREQ(inPlace, "lpd://127.0.0.1");
}

TEST_F(CupsQueries, UnresolvableServiceFails)
{
    char resolved[256];
    // Each failure gives -1: an unresolvable dnssd service, a null URI and an output size of zero.
    EXPECT_EQ(cups_resolve_uri("dnssd://No%20Such%20Printer._ipp._tcp.local/?uuid=0", resolved,
                               sizeof(resolved)),
              -1);
    EXPECT_EQ(cups_resolve_uri(nullptr, resolved, sizeof(resolved)), -1);
    EXPECT_EQ(cups_resolve_uri("ipp://127.0.0.1/", resolved, 0), -1);
}

TEST(ResolveDeadline, GoesOnUntilTheDeadlinePasses)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct Case {
        long seconds;
        long micros;
        int expected;
    };
    // The callback gives 1 while the deadline lies ahead and 0 once it has passed. now.tv_sec - 1
    // plus 999999 µs lies one microsecond before now.tv_sec, so it is already past.
    const Case cases[] = {
        {now.tv_sec + 3, 0, 1},
        {now.tv_sec + 1, 0, 1},
        {now.tv_sec - 1, 999999, 0},
        {now.tv_sec - 3, 0, 0},
    };
    for (const auto& c : cases) {
        struct timeval deadline {
            c.seconds, c.micros
        };
        EXPECT_EQ(resolve_timeout_cb(&deadline), c.expected) << c.seconds - now.tv_sec;
    }
}

TEST_F(CupsQueries, DeviceListingReportsTheBackEndsDevices)
{
    std::vector<std::pair<std::string, std::string>> devices;
    EXPECT_EQ(
        cups_get_devices(
            "usb", 5,
            [](const char* uri, const char* id, void* ctx) {
                static_cast<std::vector<std::pair<std::string, std::string>>*>(ctx)->emplace_back(
                    uri, id);
            },
            &devices),
        0);
    // The usb back end of the private scheduler reports exactly one device with the URI and device
    // id checked below.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].first, "usb://Marlix/LP2200?serial=STUB0001");
    EXPECT_EQ(devices[0].second, "MFG:Marlix;MDL:LP2200;CMD:KHPL;");
}

}  // namespace

namespace {

// Destinations the scheduler cannot be made to report, built with the
// client library's own destination functions and handed to the callback.
TEST(DestinationCallback, KeepsOnlyQueuesWithAPrinterUriAndNoFileDevice)
{
    // dest_cb is called directly on destinations built by hand. It returns 1 in every case, and
    // the callback's own 0 does not change that.
    const std::string longName(300, 'n');
    struct Case {
        std::string name;
        std::vector<std::pair<const char*, const char*>> options;
        bool kept;
        std::string makeAndModel;
        std::string deviceUri;
    };
    const Case cases[] = {
        {"plain",
         {{"printer-uri-supported", "ipp://localhost/printers/plain"},
          {"device-uri", "usb://Marlix/LP2200"},
          {"printer-make-and-model", "Marlix LP2200"}},
         true,
         "Marlix LP2200",
         "usb://Marlix/LP2200"},
        {"no_printer_uri",
         {{"device-uri", "usb://Marlix/LP2200"}, {"printer-make-and-model", "Marlix LP2200"}},
         false,
         "",
         ""},
        {"file_device",
         {{"printer-uri-supported", "ipp://localhost/printers/f"}, {"device-uri", "file:///tmp/x"}},
         false,
         "",
         ""},
        {"file_prefix_only",
         {{"printer-uri-supported", "ipp://localhost/printers/f"},
          {"device-uri", "file:/dev/null"}},
         true,
         "",
         "file:/dev/null"},
        {"bare", {{"printer-uri-supported", "ipp://localhost/printers/bare"}}, true, "", ""},
        {longName, {{"printer-uri-supported", "ipp://localhost/printers/long"}}, true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        cups_dest_t* dests = nullptr;
        // cupsAddDest returns the new destination count, which is 1 when starting from an empty
        // list.
        int count = cupsAddDest(c.name.c_str(), nullptr, 0, &dests);
        ASSERT_EQ(count, 1);
        for (const auto& [key, value] : c.options)
            dests[0].num_options
                = cupsAddOption(key, value, dests[0].num_options, &dests[0].options);

        std::vector<Printer_struct> records;
        dest_cb_user_data pair {[](void* ctx, Printer_struct* p) {
                                    static_cast<std::vector<Printer_struct>*>(ctx)->push_back(*p);
                                    return 0;
                                },
                                &records};
        EXPECT_EQ(dest_cb(&pair, 0, &dests[0]), 1);
        ASSERT_EQ(records.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(std::string(records[0].name), c.name.substr(0, 255));
            EXPECT_EQ(std::string(records[0].makeAndModel), c.makeAndModel);
            EXPECT_EQ(std::string(records[0].deviceUri), c.deviceUri);
            EXPECT_FALSE(records[0].isDefault);
        }
        // The list and its options are freed once per case, with the count cupsAddDest returned.
        cupsFreeDests(count, dests);
    }
}

}  // namespace
