// The part of a test device that does not vary: an always-connected device
// whose bulk transfers and device-id query are its plain reads, writes and
// GET_DEVICE_ID, with no scan interface. Subclasses supply the rest.
#pragma once

#include "status/device/deviceio.h"

class PlainDevice : public DeviceIO {
public:
    explicit PlainDevice(int deviceType) : deviceType(deviceType) { }

    int deviceType;

    int type() override { return deviceType; }
    int close() override { return 0; }
    int write_bulk(char* buffer, int length) override { return write(buffer, length); }
    int read_bulk(char* buffer, int length) override { return read(buffer, length); }
    int queryDeviceId(char* buffer, int length) override { return getDeviceId(buffer, length); }
    int getScanInterface() override { return -1; }
    int open(int) override { return 0; }
    bool isConnected() override { return true; }
    const char* getConnectTo() override { return ""; }
};
