// A private CUPS scheduler for tests: cupsd on a free loopback port with
// its own configuration, spool, cache, state and log folders in a temporary
// directory, and stub back ends (usb, socket, ipp, ippusb, dnssd, lpd) that
// report one device when asked for discovery and keep a job printing until
// it is cancelled, so a queue can be held "processing". Must run as root.
//
// Typical use, once per test suite (CupsdSuite in cupsd_suite.h does this):
//
//   static lume_test::CupsdFixture* cupsd;
//   static void SetUpTestSuite() {
//       cupsd = new lume_test::CupsdFixture;
//       ASSERT_TRUE(cupsd->start()) << cupsd->lastError();
//       ASSERT_TRUE(cupsd->addQueue("lp2200", "usb://Marlix/LP2200?serial=1",
//                                   "Marlix LP2200")) << cupsd->lastError();
//   }
//   static void TearDownTestSuite() { delete cupsd; }   // stops it
//
// start() points this process's CUPS clients at the scheduler: it sets
// CUPS_SERVER=127.0.0.1:<port> (so threads started later use it too) and
// calls cupsSetServer for the calling thread; it also clears LPDEST and
// PRINTER and sets CUPS_SERVERROOT to the private configuration folder, so
// no setting of the host changes the default destination.
//
// Start it from the main thread: the scheduler and the tools it runs get
// SIGTERM when the thread that started them ends, so a crashed test
// program leaves no scheduler behind.
//
// startDead() sets up the same environment for a port where nothing
// listens, for the failure paths of CUPS clients.
#pragma once

#include "tests/support/queue_table.h"

#include <string>
#include <vector>
#include <sys/types.h>

namespace lume_test {

class CupsdFixture {
public:
    CupsdFixture();
    ~CupsdFixture();  // stop()

    CupsdFixture(const CupsdFixture&) = delete;
    CupsdFixture& operator=(const CupsdFixture&) = delete;

    // Starts cupsd and waits until it answers; false with lastError() set
    // when it does not come up.
    bool start();
    // No scheduler: CUPS_SERVER points at a loopback port that is closed.
    bool startDead();
    // SIGTERM to the scheduler by its pid, wait for it, remove the folder.
    void stop();

    int port() const { return port_; }
    std::string server() const;  // "127.0.0.1:<port>"
    std::string dir() const { return dir_; }
    pid_t pid() const { return pid_; }
    std::string lastError() const { return error_; }

    // lpadmin -p NAME -E -v URI -P <PPD whose NickName/ModelName/Product is
    // makeAndModel>. CUPS refuses names with spaces, '/', '#', quotes.
    bool addQueue(const std::string& name, const std::string& deviceUri,
                  const std::string& makeAndModel);
    // addQueue for every entry; stops at the first failure.
    bool addQueues(const QueueTable& queues);
    bool removeQueue(const std::string& name);
    bool setDefault(const std::string& name);  // lpadmin -d

    // Submits a raw job of `bytes` bytes with the given title and copies
    // (lp -d NAME -o raw -t TITLE -n COPIES FILE) and waits until the queue
    // is processing it. Returns the job id, or -1.
    int submitJob(const std::string& queue, const std::string& title = "test job", int copies = 1,
                  size_t bytes = 3000);
    // Cancels every job of the queue and waits until it is idle again.
    bool cancelJobs(const std::string& queue);
    // Cancels one job by its id (cancel ID), for a queue whose name the
    // tool would read as an option, and waits until the queue is idle.
    bool cancelJob(const std::string& queue, int id);

    // The queue's IPP printer-state (3 idle, 4 processing, 5 stopped), -1
    // when the scheduler does not answer for it.
    int printerState(const std::string& queue);
    // Waits up to `timeoutMs` for the queue to reach `state`.
    bool waitForState(const std::string& queue, int state, int timeoutMs = 10000);

    // Runs a CUPS command-line tool (argv[0] looked up in PATH); returns its
    // exit status with stdout and stderr in `output`.
    int run(const std::vector<std::string>& argv, std::string* output = nullptr);

    // The scheduler's error log, for failure messages.
    std::string errorLog() const;
    // How many requests of an IPP operation ("CUPS-Get-Printers") the
    // scheduler has logged so far.
    int requestsLogged(const std::string& operation) const;

private:
    bool prepareFiles();
    bool launch();
    void pointClientsAt(int port);
    // Runs `tool -h <server> option name more...`; false with lastError()
    // "tool option name: <output>" when it fails.
    bool runOn(const std::string& tool, const std::string& option, const std::string& name,
               const std::vector<std::string>& more = {});

    std::string dir_;
    std::string error_;
    int port_ = 0;
    pid_t pid_ = -1;
    int ppdCount_ = 0;
    int jobFileCount_ = 0;
};

}  // namespace lume_test
