// The client of the printer's command shell: reads and writes blocks of
// device settings by command and sub-code, in fixed-layout frames, over the
// printer's device (vendor control transfers on USB, TCP port 9100 on the
// network).
#pragma once

#include "status/device/copy_settings.h"
#include "status/device/disk_space.h"
#include "status/records/records.h"

#include <cstdint>

class DeviceIO;
class DeviceManager;

// The waits and the monotonic clock of an exchange. The shell uses the
// system's unless a test puts its own in place.
class KShellClock {
public:
    virtual ~KShellClock();
    virtual void sleepMs(int milliseconds);
    virtual int64_t nowMs();

    static KShellClock* system();
};

// Prepares a device before an exchange: on USB a device-id request (or,
// when that fails, one read) drains what the device still holds. 0, or -1
// for a null device or one of type 0.
int device_init(DeviceIO* device);

class KShell {
public:
    // How the exchange is paced on USB, and how long it waits on a busy device.
    static constexpr int usb_write_wait_ms = 200;
    static constexpr int usb_read_delay_ms = 250;
    static constexpr int busy_wait_ms = 100;
    static constexpr int busy_limit_ms = 30000;
    static constexpr int attempts = 2;
    static constexpr int reads_per_attempt = 6;

    explicit KShell(DeviceManager* manager, KShellClock* clock = nullptr);

    // 0 when the printer's device is open: port 9100 on the network, no
    // interface claimed on USB. -1 when the manager has no device for it.
    int open(Printer_struct* printer);
    // The device's close result, or -1 without a device.
    int close();

    // One request/reply exchange, with a second attempt and the busy
    // handshake; 0 when reply holds replyLength bytes starting with the
    // frame magic, else non-zero with reply cleared. A device that stays
    // busy is given up 30 s after the exchange began. request and reply
    // may be the same buffer.
    int writeThenRead(char* request, int requestLength, char* reply, int replyLength);

    // One command. SET: data holds up to the block's size (the rest goes
    // out as 0); the result is the device's status byte. GET: the first
    // dataLength bytes of the block go into data (when not null); the
    // result is 0. -3 without a device, -6 for a command or sub-code the
    // shell does not serve, -1 for a bad data length or a failed exchange.
    int kshell_cmd(int command, int subCode, void* data, int dataLength);

    int copy_set(CopySettings_struct* settings);
    int copy_get(CopySettings_struct* settings);
    int set_262_1(void* data);
    int get_262_0(void* data);
    int get_262_7(void* data);
    int get_262_8(void* data);
    int set_262_17(void* data);
    int get_262_16(void* data);
    int set_263_6(void* data);
    int get_263_7(void* data);
    int set_263_8(void* data);
    int set_263_18(void* data);
    int get_263_17(void* data);
    int set_263_1(void* data);
    int get_263_0(void* data);
    int set_263_15(void* data);
    int get_263_14(void* data);
    int set_261_1(void* data);
    int get_261_0(void* data);
    int set_262_33(void* data);
    int get_262_32(void* data);
    int set_262_35(void* data);
    int get_262_34(void* data);
    int set_261_3(void* data);
    int get_261_2(void* data);
    int set_263_3(void* data);
    int get_263_2(void* data);
    int set_263_11();
    int set_263_25();
    int set_263_26();
    int get_263_16(void* data);
    int get_263_4(void* data);
    int set_263_48();
    int get_263_66(void* data);
    int set_263_12(void* data);
    int exec_263_13();
    int get_263_69(void* data);

    DeviceIO* device;  // the manager's; set by open
    DeviceManager* manager;

private:
    KShellClock* clock;
};
