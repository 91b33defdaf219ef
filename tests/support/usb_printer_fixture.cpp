// The simulated USB printers: umockdev testbed devices and the device model
// behind their usbfs nodes. The model answers each ioctl the way the
// kernel's usbfs does for a device that is present; URBs are queued at
// submission and handed back by the reap calls once they are due.
#include "tests/support/usb_printer_fixture.h"

#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace lume_test {

namespace {
using Clock = std::chrono::steady_clock;

// Interface 0 is the printer and interface 1 exists only with a scanner class; drivers holds one
// bound-driver name per slot.
constexpr int kInterfaces = 2;
constexpr const char* kManufacturer = "Lume Test";
constexpr const char* kProduct = "Test Printer";

// Appends v as a little-endian 16-bit field, the byte order of USB descriptors: 0x0200 becomes 00
// 02.
void put16(std::string& s, int v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// Standard base64 with '=' padding, used for the STS field of the device ID. A 108-byte block is
// 36 whole groups and gives 144 characters with no padding.
std::string base64(const std::string& bytes)
{
    static const char alphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each whole 3-byte group gives four characters, six bits at a time from the top.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8
            | (unsigned char)bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            out += alphabet[(v >> k) & 63];
    }
    // One or two bytes left give two or three characters, padded with '=' to four.
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= (unsigned char)bytes[i + 1] << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Builds the 18-byte device descriptor: USB 2.00, class 0 so each interface names its own class, a
// 64-byte control endpoint, release 1.00, string indexes 1 and 2 for manufacturer and product, 3
// for the serial or 0 without one, and one configuration.
std::string device_descriptor(const UsbPrinterSpec& spec)
{
    std::string d;
    d += char(18);
    d += char(1);
    put16(d, 0x0200);
    d += char(0);  // class per interface
    d += char(0);
    d += char(0);
    d += char(64);
    put16(d, spec.vendor);
    put16(d, spec.product);
    put16(d, 0x0100);
    d += char(1);
    d += char(2);
    d += char(spec.hasSerial ? 3 : 0);
    d += char(1);
    return d;
}

// Builds a 9-byte interface descriptor with two endpoints, followed by two 7-byte bulk endpoint
// descriptors with 512-byte packets: out first, then in.
std::string interface_descriptor(int number, int cls, int subclass, int protocol, int out, int in)
{
    std::string d;
    d += char(9);
    d += char(4);
    d += char(number);
    d += char(0);
    d += char(2);
    d += char(cls);
    d += char(subclass);
    d += char(protocol);
    d += char(0);
    for (int address : {out, in}) {
        d += char(7);
        d += char(5);
        d += char(address);
        d += char(2);  // bulk
        put16(d, 512);
        d += char(0);
    }
    return d;
}

std::string config_descriptor(const UsbPrinterSpec& spec)
{
    // Interface 0 is class 7, subclass 1, protocol 2, the bidirectional USB printer class, with
    // bulk endpoints 0x01 and 0x82. The optional interface 1 uses 0x03 and 0x84.
    std::string body = interface_descriptor(0, 7, 1, 2, 0x01, 0x82);
    int interfaces = 1;
    if (spec.scannerClass >= 0) {
        body += interface_descriptor(1, spec.scannerClass, 0xFF, 0xFF, 0x03, 0x84);
        interfaces = 2;
    }
    std::string d;
    d += char(9);
    d += char(2);
    // The total length counts this 9-byte header and every interface and endpoint descriptor: one
    // interface gives 9 + 23 = 32 bytes, two give 55.
    put16(d, int(9 + body.size()));
    d += char(interfaces);
    d += char(1);  // bConfigurationValue
    d += char(0);
    // Attributes 0xC0 (self-powered) and a maximum power of 50 units of 2 mA.
    d += char(0xC0);
    d += char(50);
    return d + body;
}

// A type-3 string descriptor in UTF-16LE, each byte widened to one unit: "Lume Test" with 9
// characters gives 20 bytes.
std::string string_descriptor(const std::string& text)
{
    std::string d;
    d += char(2 + 2 * text.size());
    d += char(3);
    for (char c : text)
        put16(d, (unsigned char)c);
    return d;
}

// A submitted URB waiting in a printer's queue until a reap hands it back.
struct Urb {
    UMockdevIoctlClient* client = nullptr;  // identity only
    UMockdevIoctlData* urb = nullptr;       // owned reference
    UMockdevIoctlData* buffer = nullptr;    // owned reference
    UsbRequest request;
    // 0 or a negative errno, written into the URB header when it is reaped.
    int status = 0;
    // Bytes transferred, reported as actual_length when status is 0.
    int actual = 0;
    // The URB never becomes due; only a discard or the closing of its handle takes it off the
    // queue.
    bool never = false;
    // A discarded URB is reaped with -ENOENT whatever its due time.
    bool discarded = false;
    // Earliest reap time: submission time plus delayMs.
    Clock::time_point due;
};

// Model state of one simulated printer, read and changed only under State::mutex.
struct Printer {
    UsbPrinterSpec spec;
    std::string syspath;
    std::string devnode;
    std::string nodeFile;  // the node inside the testbed root
    // ioctl handler attached to devnode; its signals carry this printer's HandlerContext.
    UMockdevIoctlBase* handler = nullptr;
    // True once add() has finished; remove() clears it.
    bool present = false;
    std::string drivers[kInterfaces];
    // Current configuration; SETCONFIGURATION only accepts 1.
    int configuration = 1;
    std::map<UsbCall, UsbFault> faults;
    bool hasRawReply = false;
    std::string rawReply;
    // When nonzero, each claim of an existing interface fails with this errno.
    int claimErrno = 0;
    int delayMs = 0;
    std::deque<std::string> vendorReplies;
    std::deque<bool> vendorStalls;  // per queued vendor IN reply: stall instead
    std::deque<std::string> bulkReplies;
    std::deque<Urb> pending;
};

// User data for the signal callbacks: the shared state and the printer's index, looked up under
// the mutex at each call.
struct HandlerContext {
    UsbPrinterBed::State* state;
    int printer;
};
}  // namespace

// Shared by the bed and its callbacks. printers and contexts hold unique_ptrs, so a Printer or
// HandlerContext keeps its address while the vectors grow.
struct UsbPrinterBed::State {
    mutable std::mutex mutex;
    UMockdevTestbed* testbed = nullptr;
    std::string error;
    std::vector<std::unique_ptr<Printer>> printers;
    std::vector<std::unique_ptr<HandlerContext>> contexts;
    std::vector<UsbRequest> record;

    // nullptr for an index out of range, so each setter ignores an unknown printer.
    Printer* at(int index)
    {
        return index >= 0 && size_t(index) < printers.size() ? printers[size_t(index)].get()
                                                             : nullptr;
    }
};

namespace {
void log_request(UsbPrinterBed::State* state, UsbRequest r)
{
    // Callers hold state->mutex.
    state->record.push_back(std::move(r));
}

void drop_urb(Urb& u)
{
    // Clears both pointers after the unref, so dropping the same URB again does nothing.
    if (u.buffer)
        g_object_unref(u.buffer);
    if (u.urb)
        g_object_unref(u.urb);
    u.buffer = nullptr;
    u.urb = nullptr;
}

bool interface_exists(const Printer& p, unsigned number)
{
    // Interface 0 always exists, interface 1 only when scannerClass is set.
    return number == 0 || (number == 1 && p.spec.scannerClass >= 0);
}

std::string device_id_reply(const Printer& p)
{
    // A raw reply from setDeviceIdReply is sent exactly as given, without a length frame being
    // added.
    if (p.hasRawReply)
        return p.rawReply;
    std::string text = p.spec.deviceId;
    // Without a deviceId in the spec, the default text with status code 0 is framed instead.
    if (text.empty())
        text = usb_device_id_text(usb_status_block(0));
    return usb_device_id_frame(text);
}

// The reply of a GET_DESCRIPTOR request, or false for a stall.
bool descriptor_reply(const Printer& p, uint16_t value, std::string* reply)
{
    // The descriptor type sits in the high byte of wValue and the index in the low byte: 0x0302
    // asks for string 2, the product name.
    const int type = value >> 8;
    const int index = value & 0xFF;
    if (type == 1) {
        *reply = device_descriptor(p.spec);
        return true;
    }
    if (type == 2 && index == 0) {
        *reply = config_descriptor(p.spec);
        return true;
    }
    if (type != 3)
        return false;
    switch (index) {
    // String 0 is the language list, holding one entry, 0x0409.
    case 0:
        *reply = std::string("\x04\x03\x09\x04", 4);
        return true;
    case 1:
        *reply = string_descriptor(kManufacturer);
        return true;
    case 2:
        *reply = string_descriptor(kProduct);
        return true;
    case 3:
        // Index 3 stalls without a serial, matching the 0 the device descriptor then gives as
        // serial index.
        if (!p.spec.hasSerial)
            return false;
        *reply = string_descriptor(p.spec.serial);
        return true;
    default:
        return false;
    }
}

UsbFault fault_of(const Printer& p, UsbCall call)
{
    // Calls without an entry have no fault.
    auto it = p.faults.find(call);
    return it == p.faults.end() ? UsbFault::None : it->second;
}

// Works out how a submitted URB completes; fills the IN data.
void play_urb(Printer& p, Urb& u, usbdevfs_urb* header)
{
    // IN data is written into the buffer resolved at submission.
    guint8* bytes = u.buffer ? u.buffer->data : nullptr;
    const int size = u.buffer ? u.buffer->data_len : 0;
    auto reply_with = [&](const std::string& reply, int offset, int room) {
        // Copies at most room bytes and records the count as actual: a 200-byte reply into a
        // 64-byte room gives 64.
        int n = int(reply.size()) < room ? int(reply.size()) : room;
        if (n > 0)
            memcpy(bytes + offset, reply.data(), size_t(n));
        u.actual = n;
    };
    auto apply = [&](UsbFault f) {
        if (f == UsbFault::Stall)
            u.status = -EPIPE;
        else if (f == UsbFault::NoReply)
            u.never = true;
        // Stall and NoReply end the URB here; Short and None let the normal path run.
        return f == UsbFault::Stall || f == UsbFault::NoReply;
    };
    // How much of its data an OUT URB takes.
    auto take_out = [&](UsbCall call, int length) {
        // Short accepts half the data: 100 bytes give an actual of 50.
        u.actual = fault_of(p, call) == UsbFault::Short ? length / 2 : length;
    };

    // A control URB's buffer starts with the 8-byte setup packet and data follows it, hence offset
    // 8 and room = size - 8.
    if (header->type == USBDEVFS_URB_TYPE_CONTROL && size >= 8) {
        const int room = size - 8;
        const UsbRequest& r = u.request;
        // Request type 0x80 with request 6 is the standard GET_DESCRIPTOR to the device.
        if (r.requestType == 0x80 && r.request == 6) {
            std::string reply;
            if (apply(fault_of(p, UsbCall::String)))
                return;
            if (!descriptor_reply(p, r.value, &reply)) {
                u.status = -EPIPE;
                return;
            }
            // The reply is cut both to the buffer room and to the wLength of the request.
            reply_with(reply, 8, room < r.length ? room : r.length);
        } else if (r.requestType == 0xA1 && r.request == 0) {
            // Type 0xA1 with request 0 is the printer class GET_DEVICE_ID to an interface.
            if (apply(fault_of(p, UsbCall::DeviceId)))
                return;
            reply_with(device_id_reply(p), 8, room < r.length ? room : r.length);
        } else if (r.requestType == 0xC1) {
            // Type 0xC1 is a vendor IN request to an interface.
            if (apply(fault_of(p, UsbCall::VendorIn)))
                return;
            std::string reply;
            bool stall = false;
            // Replies and stall flags are queued in pairs, so both are popped together; with
            // nothing queued the reply is empty and actual is 0.
            if (!p.vendorReplies.empty()) {
                reply = p.vendorReplies.front();
                stall = p.vendorStalls.front();
                p.vendorReplies.pop_front();
                p.vendorStalls.pop_front();
            }
            if (stall) {
                u.status = -EPIPE;
                return;
            }
            reply_with(reply, 8, room < r.length ? room : r.length);
        } else if (r.requestType == 0x41) {
            // Type 0x41 is a vendor OUT request; its data counts as taken, halved under Short.
            if (apply(fault_of(p, UsbCall::VendorOut)))
                return;
            take_out(UsbCall::VendorOut, room < r.length ? room : r.length);
        } else {
            // Any other control request stalls.
            u.status = -EPIPE;
        }
        return;
    }
    if (header->type == USBDEVFS_URB_TYPE_BULK) {
        // Bit 0x80 of the endpoint address marks IN.
        if (header->endpoint & 0x80) {
            if (apply(fault_of(p, UsbCall::BulkIn)))
                return;
            // A bulk IN with no queued reply stays pending until it is discarded or its handle
            // closes.
            if (p.bulkReplies.empty()) {
                u.never = true;
                return;
            }
            reply_with(p.bulkReplies.front(), 0, size);
            p.bulkReplies.pop_front();
        } else {
            if (apply(fault_of(p, UsbCall::BulkOut)))
                return;
            take_out(UsbCall::BulkOut, size);
        }
        return;
    }
    // Other URB types get -EINVAL as their status when reaped.
    u.status = -EINVAL;
}

// One answer: the result and errno the client's ioctl returns.
void answer(UMockdevIoctlClient* client, long result, int error)
{
    // Completes the client's waiting ioctl with this return value and errno.
    umockdev_ioctl_client_complete(client, result, error);
}

// Resolves the ioctl argument as size bytes of client memory; nullptr when that fails, the error
// itself being dropped.
UMockdevIoctlData* resolve_arg(UMockdevIoctlClient* client, size_t size)
{
    GError* error = nullptr;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    if (error)
        g_error_free(error);
    return data;
}

// Runs for each ioctl on a printer's node, holding the state mutex throughout. Returns FALSE
// without answering when the printer or an argument cannot be found; otherwise it answers and
// returns TRUE.
gboolean handle_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user)
{
    auto* context = static_cast<HandlerContext*>(user);
    UsbPrinterBed::State* state = context->state;
    std::lock_guard<std::mutex> guard(state->mutex);
    Printer* p = state->at(context->printer);
    if (!p)
        return FALSE;

    const gulong request = umockdev_ioctl_client_get_request(client);
    UsbRequest r;
    r.printer = context->printer;

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* data = resolve_arg(client, sizeof(uint32_t));
        if (!data)
            return FALSE;
        // Writes the three capability bits into the client's word. The call is logged as Open,
        // marking that a handle was opened.
        uint32_t caps = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM
            | USBDEVFS_CAP_ZERO_PACKET;
        memcpy(data->data, &caps, sizeof(caps));
        g_object_unref(data);
        r.kind = UsbRequest::Open;
        log_request(state, r);
        answer(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_SETCONFIGURATION: {
        UMockdevIoctlData* data = resolve_arg(client, sizeof(unsigned));
        if (!data)
            return FALSE;
        unsigned value;
        memcpy(&value, data->data, sizeof(value));
        g_object_unref(data);
        r.kind = UsbRequest::SetConfiguration;
        r.number = int(value);
        // The kernel refuses while a driver other than usbfs is bound.
        for (const std::string& d : p->drivers)
            if (!d.empty() && d != "usbfs")
                r.result = -EBUSY;
        // Only configuration 1 exists.
        if (r.result == 0 && value != 1)
            r.result = -EINVAL;
        if (r.result == 0)
            p->configuration = int(value);
        log_request(state, r);
        // r.result is 0 or a negative errno; the ioctl then returns -1 with the errno positive,
        // e.g. -EBUSY gives -1 and EBUSY.
        answer(client, r.result ? -1 : 0, -r.result);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData* data = resolve_arg(client, sizeof(unsigned));
        if (!data)
            return FALSE;
        unsigned number;
        memcpy(&number, data->data, sizeof(number));
        g_object_unref(data);
        const bool claim = request == USBDEVFS_CLAIMINTERFACE;
        r.kind = claim ? UsbRequest::Claim : UsbRequest::Release;
        r.number = int(number);
        // Checks run in order: an unknown interface (ENOENT for a claim, EINVAL for a release), a
        // forced claimErrno, another driver still bound, and a release of an interface usbfs does
        // not hold. Only when all pass does drivers[number] become "usbfs" or empty.
        if (!interface_exists(*p, number))
            r.result = claim ? -ENOENT : -EINVAL;
        else if (claim && p->claimErrno)
            r.result = -p->claimErrno;
        else if (claim && !p->drivers[number].empty() && p->drivers[number] != "usbfs")
            r.result = -EBUSY;
        else if (!claim && p->drivers[number] != "usbfs")
            r.result = -EINVAL;
        else
            p->drivers[number] = claim ? "usbfs" : "";
        log_request(state, r);
        answer(client, r.result ? -1 : 0, -r.result);
        return TRUE;
    }
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData* data = resolve_arg(client, sizeof(usbdevfs_getdriver));
        if (!data)
            return FALSE;
        auto* query = reinterpret_cast<usbdevfs_getdriver*>(data->data);
        r.kind = UsbRequest::GetDriver;
        r.number = int(query->interface);
        // An unbound interface gives ENODATA; otherwise the driver name is copied into the
        // client's struct, cut to its driver field.
        if (!interface_exists(*p, query->interface))
            r.result = -EINVAL;
        else if (p->drivers[query->interface].empty())
            r.result = -ENODATA;
        else
            snprintf(query->driver, sizeof(query->driver), "%s",
                     p->drivers[query->interface].c_str());
        g_object_unref(data);
        log_request(state, r);
        answer(client, r.result ? -1 : 0, -r.result);
        return TRUE;
    }
    case USBDEVFS_IOCTL: {
        UMockdevIoctlData* data = resolve_arg(client, sizeof(usbdevfs_ioctl));
        if (!data)
            return FALSE;
        usbdevfs_ioctl command;
        memcpy(&command, data->data, sizeof(command));
        g_object_unref(data);
        r.number = command.ifno;
        const unsigned number = unsigned(command.ifno);
        // USBDEVFS_IOCTL wraps DISCONNECT and CONNECT of an interface's kernel driver; any other
        // wrapped code gets ENOTTY.
        if (command.ioctl_code == int(USBDEVFS_DISCONNECT)) {
            r.kind = UsbRequest::Disconnect;
            // A disconnect needs a kernel driver bound: none, or usbfs, gives ENODATA.
            if (!interface_exists(*p, number))
                r.result = -EINVAL;
            else if (p->drivers[number].empty() || p->drivers[number] == "usbfs")
                r.result = -ENODATA;
            else
                p->drivers[number].clear();
        } else if (command.ioctl_code == int(USBDEVFS_CONNECT)) {
            // A connect fails while usbfs holds the interface. Only interface 0 gets the spec's
            // kernelDriver back; interface 1 stays unbound, yet the call succeeds.
            r.kind = UsbRequest::Connect;
            if (!interface_exists(*p, number))
                r.result = -EINVAL;
            else if (p->drivers[number] == "usbfs")
                r.result = -EBUSY;
            else if (number == 0)
                p->drivers[0] = p->spec.kernelDriver;
        } else {
            r.kind = UsbRequest::Other;
            r.result = -ENOTTY;
        }
        log_request(state, r);
        answer(client, r.result ? -1 : 0, -r.result);
        return TRUE;
    }
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* urbData = resolve_arg(client, sizeof(usbdevfs_urb));
        if (!urbData)
            return FALSE;
        usbdevfs_urb header;
        memcpy(&header, urbData->data, sizeof(header));
        GError* error = nullptr;
        UMockdevIoctlData* buffer = nullptr;
        // A zero-length URB gets no buffer.
        if (header.buffer_length > 0)
            buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                 size_t(header.buffer_length), &error);
        // A buffer that cannot be resolved fails the submit with EFAULT, and nothing is queued.
        if (error) {
            g_error_free(error);
            g_object_unref(urbData);
            answer(client, -1, EFAULT);
            return TRUE;
        }
        Urb u;
        u.client = client;
        u.urb = urbData;
        u.buffer = buffer;
        u.request.printer = context->printer;
        const guint8* bytes = buffer ? buffer->data : nullptr;
        // Decodes the little-endian setup packet; for OUT requests (bit 7 of byte 0 clear) the
        // data after it is kept for the record.
        if (header.type == USBDEVFS_URB_TYPE_CONTROL && buffer && buffer->data_len >= 8) {
            u.request.kind = UsbRequest::Control;
            u.request.requestType = bytes[0];
            u.request.request = bytes[1];
            u.request.value = uint16_t(bytes[2] | bytes[3] << 8);
            u.request.index = uint16_t(bytes[4] | bytes[5] << 8);
            u.request.length = uint16_t(bytes[6] | bytes[7] << 8);
            if (!(bytes[0] & 0x80))
                u.request.data.assign(reinterpret_cast<const char*>(bytes) + 8,
                                      size_t(buffer->data_len - 8));
        } else if (header.type == USBDEVFS_URB_TYPE_BULK) {
            u.request.kind = UsbRequest::Bulk;
            u.request.number = header.endpoint;
            if (!(header.endpoint & 0x80) && buffer)
                u.request.data.assign(reinterpret_cast<const char*>(bytes),
                                      size_t(buffer->data_len));
        } else {
            u.request.kind = UsbRequest::Other;
        }
        // The outcome is fixed at submission: faults and queued replies in effect now apply, even
        // if they change before the reap.
        play_urb(*p, u, &header);
        u.request.result = u.status;
        // With delayMs 200, reaps within 200 ms of submission pass this URB by.
        u.due = Clock::now() + std::chrono::milliseconds(p->delayMs);
        log_request(state, u.request);
        // The queued copy takes over both references; drop_urb releases them at reap or when the
        // handle closes.
        p->pending.push_back(u);
        // The submit itself succeeds; failures show only in the reaped status.
        answer(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        // The argument is the URB's address in the client, matched against client_addr of this
        // client's pending URBs.
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        gulong address = 0;
        memcpy(&address, arg->data, sizeof(address));
        for (Urb& u : p->pending) {
            // A URB already discarded no longer matches, so a second discard gets EINVAL.
            if (u.client == client && u.urb->client_addr == address && !u.discarded) {
                u.discarded = true;
                UsbRequest d = u.request;
                d.kind = UsbRequest::Discard;
                d.data.clear();
                log_request(state, d);
                // The URB stays queued, marked; the next reap returns it with -ENOENT.
                answer(client, 0, 0);
                return TRUE;
            }
        }
        answer(client, -1, EINVAL);
        return TRUE;
    }
    // Both reap forms are answered at once.
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        const auto now = Clock::now();
        // Hands back the first URB of this client, in submission order, that is discarded or due;
        // a never URB is skipped unless discarded.
        for (auto it = p->pending.begin(); it != p->pending.end(); ++it) {
            if (it->client != client)
                continue;
            if (!it->discarded && (it->never || it->due > now))
                continue;
            // The argument is a pointer slot; set_ptr stores the URB's address as the client knows
            // it.
            UMockdevIoctlData* slot = resolve_arg(client, sizeof(void*));
            if (!slot)
                return FALSE;
            auto* header = reinterpret_cast<usbdevfs_urb*>(it->urb->data);
            header->status = it->discarded ? -ENOENT : it->status;
            // Failed and discarded URBs report 0 bytes.
            header->actual_length = it->discarded || it->status ? 0 : it->actual;
            umockdev_ioctl_data_set_ptr(slot, 0, it->urb);
            g_object_unref(slot);
            // A discarded URB was already logged as Discard, so it gets no Reap entry.
            if (!it->discarded) {
                UsbRequest done = it->request;
                done.kind = UsbRequest::Reap;
                done.data.clear();
                done.result = header->status;
                log_request(state, done);
            }
            // Copied out before erase; its references are dropped only after the answer.
            Urb finished = *it;
            p->pending.erase(it);
            answer(client, 0, 0);
            drop_urb(finished);
            return TRUE;
        }
        // Nothing due for this client gives EAGAIN.
        answer(client, -1, EAGAIN);
        return TRUE;
    }
    default:
        r.kind = UsbRequest::Other;
        // An unknown ioctl is logged as Other with the low byte of its request code and answered
        // ENOTTY.
        r.number = int(request & 0xFF);
        r.result = -ENOTTY;
        log_request(state, r);
        answer(client, -1, ENOTTY);
        return TRUE;
    }
}

// A closed handle takes its pending URBs with it.
void client_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user)
{
    auto* context = static_cast<HandlerContext*>(user);
    std::lock_guard<std::mutex> guard(context->state->mutex);
    Printer* p = context->state->at(context->printer);
    if (!p)
        return;
    // Drops the references of every URB the closed handle left pending; other clients' URBs stay
    // queued.
    for (auto it = p->pending.begin(); it != p->pending.end();) {
        if (it->client == client) {
            drop_urb(*it);
            it = p->pending.erase(it);
        } else {
            ++it;
        }
    }
}

std::string three_digits(int n)
{
    char text[8];
    // Three digits with leading zeros, e.g. bus 1 becomes "001", as in the /dev/bus/usb paths.
    snprintf(text, sizeof(text), "%03d", n);
    return text;
}
}  // namespace

std::string usb_status_block(int statusCode, int tonerK, int drum)
{
    // A 108-byte block, zero except for tonerK in byte 0, 0xFF in bytes 1 to 3, drum in byte 4, 4
    // in byte 7 and statusCode in byte 9; each value keeps only its low byte.
    std::string block(108, '\0');
    block[0] = char(tonerK);
    block[1] = block[2] = block[3] = char(0xFF);
    block[4] = char(drum);
    block[6] = 0;
    block[7] = 4;
    block[9] = char(statusCode);
    return block;
}

std::string usb_device_id_text(const std::string& statusBlock108)
{
    // The block goes into STS as base64: 108 bytes become 144 characters.
    return "MFG:Lume Test;CMD:KHPL,PJL;MDL:Test Printer;CLS:PRINTER;STS:" + base64(statusBlock108);
}

std::string usb_device_id_frame(const std::string& text, bool bigEndian)
{
    // The length counts its own two bytes: a 100-character text gives 102, sent as 0x66 0x00, or
    // as 0x00 0x66 when bigEndian.
    const size_t n = text.size() + 2;
    std::string frame;
    const char high = char((n >> 8) & 0xFF);
    const char low = char(n & 0xFF);
    frame += bigEndian ? high : low;
    frame += bigEndian ? low : high;
    return frame + text;
}

UsbPrinterBed::UsbPrinterBed() : state_(std::make_shared<State>())
{
    // Without the umockdev preload, error is set and testbed stays null, so ok() is false and
    // add() returns -1.
    const char* preload = getenv("LD_PRELOAD");
    if (!preload || !strstr(preload, "libumockdev-preload")) {
        state_->error = "not running under umockdev-wrapper";
        return;
    }
    state_->testbed = umockdev_testbed_new();
    if (!state_->testbed)
        state_->error = "umockdev_testbed_new failed";
}

UsbPrinterBed::~UsbPrinterBed()
{
    if (!state_->testbed)
        return;
    for (size_t i = 0; i < state_->printers.size(); ++i) {
        Printer* p = state_->printers[i].get();
        // Each handler is detached and released before the pending URBs are dropped and the
        // testbed is unreffed.
        if (p->handler) {
            umockdev_testbed_detach_ioctl(state_->testbed, p->devnode.c_str(), nullptr);
            g_object_unref(p->handler);
            p->handler = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        for (auto& p : state_->printers)
            for (Urb& u : p->pending)
                drop_urb(u);
    }
    g_object_unref(state_->testbed);
    state_->testbed = nullptr;
}

bool UsbPrinterBed::ok() const
{
    // Also false after any failed add(), since error is set and never cleared.
    return state_->testbed != nullptr && state_->error.empty();
}

std::string UsbPrinterBed::lastError() const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->error;
}

int UsbPrinterBed::add(const UsbPrinterSpec& spec)
{
    if (!state_->testbed)
        return -1;
    auto printer = std::make_unique<Printer>();
    printer->spec = spec;
    // The spec's kernelDriver starts bound on interface 0, so a claim first needs a disconnect.
    printer->drivers[0] = spec.kernelDriver;
    // e.g. bus 1, address 5 gives /dev/bus/usb/001/005.
    printer->devnode = "/dev/bus/usb/" + three_digits(spec.bus) + "/" + three_digits(spec.address);
    int index;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        // The index is the printer's position, the same number its callbacks look it up by.
        index = int(state_->printers.size());
        state_->printers.push_back(std::move(printer));
        // The context is created under the same lock as its printer, so at() finds the printer for
        // any context.
        state_->contexts.push_back(
            std::make_unique<HandlerContext>(HandlerContext {state_.get(), index}));
    }
    Printer* p = state_->printers.back().get();
    HandlerContext* context = state_->contexts.back().get();

    // The handler is in place before the node appears, so no open can
    // reach a node without it.
    p->handler = umockdev_ioctl_base_new();
    g_signal_connect(p->handler, "handle-ioctl", G_CALLBACK(handle_ioctl), context);
    g_signal_connect(p->handler, "client-vanished", G_CALLBACK(client_vanished), context);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(state_->testbed, p->devnode.c_str(), p->handler, &error)) {
        std::lock_guard<std::mutex> guard(state_->mutex);
        state_->error = std::string("attach_ioctl: ") + (error ? error->message : "failed");
        if (error)
            g_error_free(error);
        return -1;
    }

    char hex[8];
    // The sysfs name is bus-N with N = index + 1, e.g. "1-1" for the first printer on bus 1.
    const std::string name = std::to_string(spec.bus) + "-" + std::to_string(index + 1);
    // Minor number (bus - 1) * 128 + address - 1 under major 189: bus 1, address 5 gives 4.
    const int minor = (spec.bus - 1) * 128 + spec.address - 1;
    // Vendor and product as four lowercase hex digits, e.g. 0x04b8 gives "04b8".
    snprintf(hex, sizeof(hex), "%04x", spec.vendor);
    const std::string vendorHex = hex;
    snprintf(hex, sizeof(hex), "%04x", spec.product);
    const std::string productHex = hex;
    // sysfs attributes end in a line end, as the kernel writes them; "dev"
    // makes umockdev create the device node.
    std::vector<std::string> attributes = {"busnum",
                                           std::to_string(spec.bus) + "\n",
                                           "devnum",
                                           std::to_string(spec.address) + "\n",
                                           "dev",
                                           "189:" + std::to_string(minor) + "\n",
                                           "speed",
                                           "480\n",
                                           "bConfigurationValue",
                                           "1\n",
                                           "bNumConfigurations",
                                           "1\n",
                                           "bNumInterfaces",
                                           spec.scannerClass >= 0 ? " 2\n" : " 1\n",
                                           "idVendor",
                                           vendorHex + "\n",
                                           "idProduct",
                                           productHex + "\n",
                                           "manufacturer",
                                           std::string(kManufacturer) + "\n",
                                           "product",
                                           std::string(kProduct) + "\n"};
    // The serial attribute is present only with hasSerial, like the string descriptor.
    if (spec.hasSerial)
        attributes.insert(attributes.end(), {"serial", spec.serial + "\n"});
    // PRODUCT is vendor/product/100, the 100 matching release 1.00 in the device descriptor.
    std::vector<std::string> properties = {"DEVNAME", p->devnode,
                                           "DEVTYPE", "usb_device",
                                           "BUSNUM",  three_digits(spec.bus),
                                           "DEVNUM",  three_digits(spec.address),
                                           "PRODUCT", vendorHex + "/" + productHex + "/100",
                                           "MAJOR",   "189",
                                           "MINOR",   std::to_string(minor)};

    // umockdev takes null-terminated lists of alternating names and values; the pointers point
    // into the strings, which live until this function returns.
    std::vector<gchar*> attributeList, propertyList;
    for (std::string& s : attributes)
        attributeList.push_back(s.data());
    attributeList.push_back(nullptr);
    for (std::string& s : properties)
        propertyList.push_back(s.data());
    propertyList.push_back(nullptr);
    gchar* syspath = umockdev_testbed_add_devicev(state_->testbed, "usb", name.c_str(), nullptr,
                                                  attributeList.data(), propertyList.data());
    if (!syspath) {
        std::lock_guard<std::mutex> guard(state_->mutex);
        state_->error = "add_device failed for " + name;
        return -1;
    }
    p->syspath = syspath;
    g_free(syspath);
    // The binary descriptors attribute holds the device descriptor followed by the configuration
    // descriptor.
    std::string descriptors = device_descriptor(spec) + config_descriptor(spec);
    umockdev_testbed_set_attribute_binary(state_->testbed, p->syspath.c_str(), "descriptors",
                                          reinterpret_cast<guint8*>(descriptors.data()),
                                          int(descriptors.size()));
    // The node file itself: libusb opens it, the preload library routes
    // the descriptor to the handler.
    gchar* root = umockdev_testbed_get_root_dir(state_->testbed);
    p->nodeFile = std::string(root) + p->devnode;
    g_free(root);
    // The node's folder inside the testbed root is created with its parents before the empty node
    // file.
    const std::string folder = p->nodeFile.substr(0, p->nodeFile.rfind('/'));
    int fd = -1;
    if (g_mkdir_with_parents(folder.c_str(), 0755) == 0)
        fd = ::open(p->nodeFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::lock_guard<std::mutex> guard(state_->mutex);
        state_->error = "cannot create " + p->nodeFile;
        return -1;
    }
    ::close(fd);
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        // present is set only once the node file exists, so remove() acts only on a printer whose
        // add() finished.
        p->present = true;
    }
    return index;
}

void UsbPrinterBed::remove(int printer)
{
    Printer* p;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        p = state_->at(printer);
        // An unknown index or a second remove does nothing.
        if (!p || !p->present)
            return;
        p->present = false;
    }
    // Removes the sysfs device, then unlinks the node file so later opens of it fail.
    umockdev_testbed_remove_device(state_->testbed, p->syspath.c_str());
    unlink(p->nodeFile.c_str());
}

void UsbPrinterBed::setFault(int printer, UsbCall call, UsbFault fault)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (Printer* p = state_->at(printer))
        p->faults[call] = fault;
}

void UsbPrinterBed::setDeviceIdReply(int printer, const std::string& raw)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (Printer* p = state_->at(printer)) {
        p->hasRawReply = true;
        // Every later GET_DEVICE_ID returns raw unframed, in place of the spec's text.
        p->rawReply = raw;
    }
}

void UsbPrinterBed::setClaimErrno(int printer, int error)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    // 0 restores normal claims.
    if (Printer* p = state_->at(printer))
        p->claimErrno = error;
}

void UsbPrinterBed::setReplyDelayMs(int printer, int ms)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    // Applies to URBs submitted from now on; ones already queued keep their due time.
    if (Printer* p = state_->at(printer))
        p->delayMs = ms;
}

void UsbPrinterBed::queueVendorReply(int printer, const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (Printer* p = state_->at(printer)) {
        p->vendorReplies.push_back(bytes);
        // Pushed together with a flag, so the two queues stay the same length.
        p->vendorStalls.push_back(false);
    }
}

void UsbPrinterBed::queueVendorStall(int printer)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (Printer* p = state_->at(printer)) {
        // An empty reply keeps the two queues aligned.
        p->vendorReplies.emplace_back();
        p->vendorStalls.push_back(true);
    }
}

void UsbPrinterBed::queueBulkReply(int printer, const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    // Each bulk IN URB takes one reply, in order.
    if (Printer* p = state_->at(printer))
        p->bulkReplies.push_back(bytes);
}

std::vector<UsbRequest> UsbPrinterBed::requests() const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    // A copy made under the lock, holding every printer's requests in the order logged.
    return state_->record;
}

std::vector<UsbRequest> UsbPrinterBed::requests(int printer) const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    std::vector<UsbRequest> out;
    for (const UsbRequest& r : state_->record)
        if (r.printer == printer)
            out.push_back(r);
    return out;
}

int UsbPrinterBed::count(int printer, UsbRequest::Kind kind) const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    int n = 0;
    for (const UsbRequest& r : state_->record)
        if (r.printer == printer && r.kind == kind)
            ++n;
    return n;
}

void UsbPrinterBed::clearRequests()
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->record.clear();
}

std::string UsbPrinterBed::driver(int printer, int interface) const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    Printer* p = state_->at(printer);
    // An unknown printer, or an interface outside 0 to 1, gives an empty name, the same as no
    // driver bound.
    if (!p || interface < 0 || interface >= kInterfaces)
        return std::string();
    return p->drivers[interface];
}

int UsbPrinterBed::configuration(int printer) const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    Printer* p = state_->at(printer);
    // -1 for an unknown printer.
    return p ? p->configuration : -1;
}

}  // namespace lume_test
