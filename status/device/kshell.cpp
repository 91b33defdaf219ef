// The command shell's exchange: open through the device manager, device
// preparation, the request/reply exchange with retries and the busy
// handshake, and one command framed from the command table.
#include "status/device/kshell.h"

#include "status/device/deviceio.h"
#include "status/device/devicemanager.h"
#include "status/device/kshell_frame.h"
#include "status/log/tqlog.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace {
constexpr int device_id_scratch = 1460;
constexpr int type_usb = 1;
constexpr int type_network = 2;
}  // namespace

KShellClock::~KShellClock() = default;

// Zero or negative waits return at once, so the network's read delay of 0 costs nothing.
void KShellClock::sleepMs(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t KShellClock::nowMs()
{
    using namespace std::chrono;
    // A steady clock, so changes to the wall clock do not move the 30 s busy limit in
    // writeThenRead.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

KShellClock* KShellClock::system()
{
    static KShellClock clock;
    return &clock;
}

int device_init(DeviceIO* device)
{
    if (!device)
        return -1;
    const int type = device->type();
    // Only types 2 and 0 are singled out here; every other type, USB among them, gets the drain
    // below.
    if (type == type_network)
        return 0;
    if (type == 0)
        return -1;
    // Whatever the device says here is discarded.
    std::vector<char> scratch(device_id_scratch, 0);
    // A failed device-id request falls back to one read. The result of either is ignored and 0 is
    // returned.
    if (device->getDeviceId(scratch.data(), device_id_scratch) != 0)
        device->read(scratch.data(), device_id_scratch);
    return 0;
}

KShell::KShell(DeviceManager* manager, KShellClock* clock)
    : device(nullptr), manager(manager), clock(clock ? clock : KShellClock::system())
{ }

int KShell::open(Printer_struct* printer)
{
    device = manager && printer ? manager->getDevice(printer) : nullptr;
    if (!device) {
        tqlog("get device fail");
        tqlog("\n");
        return -1;
    }
    // The port matters only on the network; USB is passed -1.
    return device->openPrinter(printer, device->type() == type_network ? 9100 : -1);
}

int KShell::close()
{
    return device ? device->close() : -1;
}

int KShell::writeThenRead(char* request, int requestLength, char* reply, int replyLength)
{
    if (!device)
        return -1;
    // The reply must hold at least a header, because the magic is checked in its first four bytes.
    if (!request || !reply || requestLength <= 0 || replyLength < kshell_header_size)
        return -1;
    // The reads clear the reply buffer, which may be the request's.
    const std::vector<char> sent(request, request + requestLength);
    // Nothing of the request may pass for a reply should the exchange fail.
    memset(reply, 0, size_t(replyLength));

    const int rc = device_init(device);
    if (rc != 0)
        return rc;

    const bool usb = device->type() == type_usb;
    const int readDelay = usb ? usb_read_delay_ms : 0;
    const int64_t start = clock->nowMs();
    auto* bytes = reinterpret_cast<uint8_t*>(reply);

    // A device that keeps answering busy would keep the caller for ever.
    bool givenUp = false;
    // At most two writes of the request; a busy device that outlasts the limit ends both.
    for (int attempt = 0; attempt < attempts && !givenUp; ++attempt) {
        const int written = device->write(const_cast<char*>(sent.data()), requestLength);
        // On USB every outcome of the write goes on to the reads. On the network a failed write
        // moves to the next attempt, and a short write ends the exchange.
        if (usb) {
            // The reads follow whatever the write returned.
            clock->sleepMs(usb_write_wait_ms);
        } else if (written < 0) {
            continue;
        } else if (written < requestLength) {
            return -1;  // no reply to a request the printer only partly got
        }

        // Up to six reads per write. Each read clears the reply first, so a short read leaves no
        // stale bytes.
        for (int reads = 0; reads < reads_per_attempt;) {
            ++reads;
            memset(reply, 0, size_t(replyLength));
            const int got = device->read(reply, replyLength);
            if (got == replyLength && kshell_has_magic(bytes))
                return 0;
            // The busy reply is 8 bytes starting 1C 2D 00 with a non-zero fourth byte. The read
            // count restarts, so only the time since the exchange began bounds the waiting. For
            // example, a busy reply at 29 990 ms waits again, while one at 30 000 ms gives up.
            if (kshell_is_busy(bytes, got)) {
                if (clock->nowMs() - start >= busy_limit_ms) {
                    tqlog("device busy too long");
                    tqlog("\n");
                    givenUp = true;
                    break;
                }
                clock->sleepMs(busy_wait_ms);
                tqlog("USB busy, waiting...");
                tqlog("\n");
                clock->sleepMs(readDelay);
                reads = 0;
                continue;
            }
            // A short or failed network read ends this attempt. USB keeps reading until its six
            // reads are used.
            if (got != replyLength && !usb)
                break;
            clock->sleepMs(readDelay);
        }
    }
    memset(reply, 0, size_t(replyLength));
    return -1;
}

int KShell::kshell_cmd(int command, int subCode, void* data, int dataLength)
{
    if (!device)
        return -3;
    const KShellCommand* row = kshell_find_command(command, subCode);
    if (!row)
        return -6;
    // The data length may be smaller than the table's block but not larger; the unused bytes of
    // the frame stay 0.
    if (dataLength < 0 || dataLength > row->block)
        return -1;
    if (row->kind == KShellKind::Set && dataLength > 0 && !data)
        return -1;

    // For example, SET 263/3 (block 16) gives a 27-byte request and an 11-byte reply; GET 263/4
    // (block 480) gives an 11-byte request and a 491-byte reply.
    const int requestLength = row->requestLength();
    const int replyLength = row->replyLength();
    std::vector<uint8_t> frame(size_t(std::max(requestLength, replyLength)), 0);
    kshell_build_header(*row, frame.data());
    if (row->kind == KShellKind::Set && dataLength > 0)
        memcpy(frame.data() + kshell_header_size, data, size_t(dataLength));

    char* buffer = reinterpret_cast<char*>(frame.data());
    if (writeThenRead(buffer, requestLength, buffer, replyLength) != 0
        || !kshell_has_magic(frame.data()))
        return -1;
    // A SET reply carries the device's status where the request had its sub-code, at byte 10.
    if (row->kind == KShellKind::Set)
        return frame[offsetof(KShellFrame, code)];
    // A GET copies only the caller's dataLength bytes, even when the block is larger.
    if (data && dataLength > 0)
        memcpy(data, frame.data() + kshell_header_size, size_t(dataLength));
    return 0;
}
