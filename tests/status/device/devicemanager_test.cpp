// The device manager: transport choice by URI (with a counting resolver),
// the manager's own objects resolved only on a URI change, and closing of
// its objects before they are deleted.
#include "status/device/devicemanager.h"
#include "status/device/netio.h"
#include "tests/status/device/net_test_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every URI handed to recording_resolver, in call order; tests clear it before each call they
// count, so its size is the number of resolver calls.
std::vector<std::string> resolver_calls;
// Copied into the caller's buffer only when resolver_result is 0, so a failing call leaves that
// buffer as it was.
std::string resolver_answer;
// Returned by each resolver call; 0 means success, and the table below also uses -1 for a failure.
int resolver_result = 0;
const StopSignal* resolver_stop = nullptr;  // the stop the last call was given
StopSignal* stop_while_resolving = nullptr;  // asked to stop during each call

// Matches the signature setResolver takes. It logs the URI and stop first, so even a failing call
// is seen. It can request stop_while_resolving to cut a resolution part-way. On success it writes
// the answer with snprintf, which truncates at `size`.
int recording_resolver(const char* uri, char* resolved, int size, const StopSignal* stop)
{
    resolver_calls.push_back(uri);
    resolver_stop = stop;
    if (stop_while_resolving)
        stop_while_resolving->request();
    if (resolver_result == 0)
        snprintf(resolved, size_t(size), "%s", resolver_answer.c_str());
    return resolver_result;
}

// One ordered log shared by every RecordingDevice and recording_resolver's tests, holding
// "resolve", "close" and "delete" entries; order checks rely on it being a single list.
std::vector<std::string> device_events;

// Records its resolutions, closes and deletion.
class RecordingDevice : public DeviceIO {
public:
    // `type` is what type() reports and what appears in event strings, e.g. "close 1" for a
    // USB-type object.
    explicit RecordingDevice(int type) : kind(type) { }
    ~RecordingDevice() override { device_events.push_back("delete " + std::to_string(kind)); }
    int type() override { return kind; }
    int close() override
    {
        device_events.push_back("close " + std::to_string(kind));
        return 0;
    }
    // The I/O stubs all fail (-1, false or ""), so no test here can depend on real device traffic.
    int write(char*, int) override { return -1; }
    int read(char*, int) override { return -1; }
    int getDeviceId(char*, int) override { return -1; }
    int write_bulk(char*, int) override { return -1; }
    int read_bulk(char*, int) override { return -1; }
    // Logs the URI and whether a stop is already attached before delegating to the base class;
    // this is how tests prove the stop was handed over before resolution began.
    int resolvePrinterUrl(Printer_struct* printer) override
    {
        device_events.push_back("resolve " + std::string(printer->deviceUri)
                                + (stopSignal() ? " with a stop" : ""));
        return DeviceIO::resolvePrinterUrl(printer);
    }
    int queryDeviceId(char*, int) override { return -1; }
    int getScanInterface() override { return -1; }
    int open(int) override { return -1; }
    bool isConnected() override { return false; }
    const char* getConnectTo() override { return ""; }

private:
    int kind;
};

// Installed with setFactory so the manager builds RecordingDevice objects of the requested type;
// the caller owns and deletes what it returns.
DeviceIO* recording_factory(int type)
{
    return new RecordingDevice(type);
}

class DeviceManagerTest : public ::testing::Test {
protected:
    // The recording state is file-static and shared by all tests, so it is reset here before each
    // test.
    void SetUp() override
    {
        net_test::ensure_app_and_log();
        resolver_calls.clear();
        device_events.clear();
        resolver_answer.clear();
        resolver_result = 0;
        resolver_stop = nullptr;
        stop_while_resolving = nullptr;
    }
    // Puts the default resolver and factory back so a later test that installs neither gets the
    // real ones.
    void TearDown() override
    {
        DeviceManager::setResolver(nullptr);
        DeviceManager::setFactory(nullptr);
    }
};

}  // namespace

TEST_F(DeviceManagerTest, DeviceTypeByUriAndResolver)
{
    DeviceManager::setResolver(recording_resolver);
    struct Case {
        const char* uri;
        int resolverResult;
        const char* resolved;
        int type;
        size_t resolverCalls;
    };
    const Case cases[] = {
        {"usb://Marlix/LP2200?serial=A1", 0, "", 1, 0},
        {"ippusb://Marlix%20LP2200._ipp._tcp.local/", 0, "", 1, 0},
        {"socket://127.0.0.60:9100", 0, "lpd://127.0.0.60", 2, 1},
        {"dnssd://Marlix%20LP2200._ipp._tcp.local/", 0, "ippusb://Marlix%20LP2200._ipp._tcp.local/",
         1, 1},
        {"dnssd://Marlix%20LP2200._ipp._tcp.local/", -1, "", 2, 1},
        // Only the beginning counts, and case matters.
        {"USB://Marlix/LP2200", 0, "lpd://127.0.0.1", 2, 1},
        {"ipp://127.0.0.60/usb://", 0, "lpd://127.0.0.60", 2, 1},
        {"", 0, "", 2, 1},
    };
    // resolver_calls is cleared per case so resolverCalls counts only this case's getDeviceType
    // call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        resolver_calls.clear();
        resolver_result = c.resolverResult;
        resolver_answer = c.resolved;
        EXPECT_EQ(c.type, DeviceManager::getDeviceType(c.uri));
        EXPECT_EQ(c.resolverCalls, resolver_calls.size());
    }
}

// No resolver or factory is installed here (TearDown reset both), so the type and object come from
// the defaults.
TEST_F(DeviceManagerTest, CupsResolverMakesSocketUriANetworkPrinter)
{
    EXPECT_EQ(2, DeviceManager::getDeviceType("socket://127.0.0.60:9100"));
    Printer_struct p = net_test::printer_for("socket://127.0.0.60:9100");
    DeviceIO* device = DeviceManager::new_device(&p);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(2, device->type());
    // The dynamic_cast checks that the default factory builds the real network class for type 2.
    EXPECT_NE(nullptr, dynamic_cast<NetIO*>(device));
    delete device;
}

// Both a USB and a network URI are checked, so the factory path is covered for each type.
TEST_F(DeviceManagerTest, NewDeviceIsAFreshUnresolvedObjectOfTheType)
{
    DeviceManager::setResolver(recording_resolver);
    DeviceManager::setFactory(recording_factory);
    resolver_answer = "lpd://127.0.0.60";
    for (auto [uri, type] : {std::pair<const char*, int> {"usb://Marlix/LP2200?serial=A1", 1},
                             {"socket://127.0.0.60:9100", 2}}) {
        SCOPED_TRACE(uri);
        device_events.clear();
        Printer_struct p = net_test::printer_for(uri);
        // Two calls for the same printer must give two distinct objects, so new_device does no
        // caching.
        DeviceIO* a = DeviceManager::new_device(&p);
        DeviceIO* b = DeviceManager::new_device(&p);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        EXPECT_NE(a, b);
        EXPECT_EQ(type, a->type());
        delete a;
        delete b;
        // Only the two deletions are logged: new_device neither resolves nor closes the objects it
        // builds.
        EXPECT_EQ((std::vector<std::string> {"delete " + std::to_string(type),
                                             "delete " + std::to_string(type)}),
                  device_events);
    }
    // A null printer yields null rather than a device.
    EXPECT_EQ(nullptr, DeviceManager::new_device(nullptr));
}

// The manager keeps its objects, so the same pointer comes back each time for one printer.
TEST_F(DeviceManagerTest, GetDeviceResolvesOnlyWhenTheUriChanges)
{
    DeviceManager::setResolver(recording_resolver);
    DeviceManager::setFactory(recording_factory);
    resolver_answer = "lpd://127.0.0.60";
    Printer_struct usb = net_test::printer_for("usb://Marlix/LP2200?serial=A1");
    Printer_struct net = net_test::printer_for("socket://127.0.0.60:9100");
    {
        // Scoped so the manager's destructor runs before the final check.
        DeviceManager manager;
        DeviceIO* first = manager.getDevice(&usb);
        DeviceIO* again = manager.getDevice(&usb);
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(first, again);
        EXPECT_EQ(1, first->type());
        DeviceIO* other = manager.getDevice(&net);
        ASSERT_NE(nullptr, other);
        EXPECT_EQ(2, other->type());
        EXPECT_EQ(first, manager.getDevice(&usb));
        // The repeat call for usb logs no resolve, but switching back from the network printer
        // does. Resolution follows a change of URI, not a change of object.
        EXPECT_EQ((std::vector<std::string> {"resolve usb://Marlix/LP2200?serial=A1",
                                             "resolve socket://127.0.0.60:9100",
                                             "resolve usb://Marlix/LP2200?serial=A1"}),
                  device_events);
        // Cleared so that after the scope only the destructor's events remain.
        device_events.clear();
    }
    // Each of the manager's objects is closed before it is deleted.
    EXPECT_EQ((std::vector<std::string> {"close 1", "delete 1", "close 2", "delete 2"}),
              device_events);
}

// The caller's stop reaches the URI resolution and the device before the
// device resolves anything; a resolution the stop cut is done again.
TEST_F(DeviceManagerTest, GetDeviceHandsTheStopOnBeforeAnythingIsResolved)
{
    // The resolver maps the host name to an address URI. The test reads back the stop seen by the
    // resolver and by the device.
    DeviceManager::setResolver(recording_resolver);
    DeviceManager::setFactory(recording_factory);
    resolver_answer = "socket://127.0.0.60:9100";
    Printer_struct net = net_test::printer_for("socket://printer.lume.test:9100");
    DeviceManager manager;
    StopSignal stop;
    DeviceIO* device = manager.getDevice(&net, &stop);
    ASSERT_NE(nullptr, device);
    // The resolver got the caller's stop, not a copy or null.
    EXPECT_EQ(&stop, resolver_stop);
    EXPECT_EQ(&stop, device->stopSignal());
    // "with a stop" shows the device already held the stop when resolvePrinterUrl ran.
    EXPECT_EQ(std::vector<std::string> {"resolve socket://printer.lume.test:9100 with a stop"},
              device_events);

    // Cut by a stop: the next call, with the thread running again, resolves anew.
    device_events.clear();
    StopSignal cut;
    Printer_struct other = net_test::printer_for("socket://other.lume.test:9100");
    // The resolver requests `cut` while resolving, so this resolution ends stopped.
    stop_while_resolving = &cut;
    manager.getDevice(&other, &cut);
    stop_while_resolving = nullptr;
    // `device` is the manager's type-2 object, reused for a different network URI; it still holds
    // the stop it was last given.
    EXPECT_EQ(&cut, device->stopSignal());
    StopSignal again;
    // Same URI as before, yet a second resolve is logged, because the earlier one was cut by its
    // stop.
    manager.getDevice(&other, &again);
    EXPECT_EQ(&again, device->stopSignal());
    EXPECT_EQ((std::vector<std::string> {"resolve socket://other.lume.test:9100 with a stop",
                                         "resolve socket://other.lume.test:9100 with a stop"}),
              device_events);

    // Without a stop the device has none.
    manager.getDevice(&other);
    EXPECT_EQ(nullptr, device->stopSignal());
}

// connectTo is filled with 'x' first, so the empty string afterwards proves the field was written.
// It was not left over from before.
TEST_F(DeviceManagerTest, FillConnectionInfoUsesAFreshDevice)
{
    DeviceManager::setResolver(recording_resolver);
    DeviceManager::setFactory(recording_factory);
    Printer_struct p = net_test::printer_for("usb://Marlix/LP2200?serial=A1");
    p.isConnected = true;
    memset(p.connectTo, 'x', sizeof(p.connectTo));
    EXPECT_EQ(0, DeviceManager::fill_connection_info(&p));
    EXPECT_FALSE(p.isConnected);
    EXPECT_STREQ("", p.connectTo);
    // The last event is the deletion of a type-1 object, so fill_connection_info builds its own
    // device and deletes it, leaving no manager object behind.
    EXPECT_EQ("delete 1", device_events.back());
}
