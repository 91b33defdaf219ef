// Makes eventfd() fail in one thread, as it does when the process is out
// of descriptors or the kernel lacks it, so tests can show that code whose
// stop descriptor could not be made still stops. Linking this file puts an
// eventfd() in front of the C library's for the whole program; outside a
// scope it makes the system call itself.
#pragma once

namespace lume_test {

// While one lives, eventfd() in this thread fails with EMFILE.
class EventfdFailure {
public:
    EventfdFailure();
    ~EventfdFailure();

    EventfdFailure(const EventfdFailure&) = delete;
    EventfdFailure& operator=(const EventfdFailure&) = delete;
};

}  // namespace lume_test
