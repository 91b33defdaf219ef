// The device id over the CUPS side channel (for code that runs as a filter
// or back end) and the device listing of the CUPS back ends.
#include "status/cups/cupsquery.h"

#include "status/log/tqlog.h"

#include <cups/adminutil.h>
#include <cups/cups.h>
#include <cups/sidechannel.h>
#include <cstring>

namespace {
// The reply capacity handed to the side channel as the in/out length; the reply array has one byte
// more so a full 1024-byte reply still fits its terminating NUL.
constexpr int side_channel_reply_size = 1024;
}

int cups_get_device_id(char* buffer, int size)
{
    tqlog("filterlib cups: get device id");
    tqlog("\n");

    // Room for a full reply and its terminating NUL.
    char reply[side_channel_reply_size + 1];
    // Goes in as the capacity and comes back as the number of bytes the device id actually has.
    int length = side_channel_reply_size;
    cups_sc_status_t status
        = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, reply, &length, 1.0);
    // Any length outside 0 to 1024 counts as an empty reply, which keeps the NUL write below
    // inside the array. For example, 1024 writes reply[1024], the extra byte.
    if (length < 0 || length > side_channel_reply_size)
        length = 0;
    reply[length] = '\0';

    tqlog("filterlib cups: get device id %d: %s", length, reply);
    tqlog("\n");

    // The copy includes the NUL, so buffer needs length + 1 bytes. A 100-byte id with size 100 is
    // refused rather than cut.
    if (status != CUPS_SC_STATUS_OK || length <= 0 || !buffer || length >= size)
        return -1;
    memcpy(buffer, reply, size_t(length) + 1);
    return 0;
}

void device_cb(const char* deviceClass, const char* deviceId, const char* deviceInfo,
               const char* makeAndModel, const char* deviceUri, const char* location,
               void* user_data)
{
    // The caller's function gets only the URI and the device id, and it gets them before the line
    // is logged. The log shows a null field as empty text.
    auto* pair = static_cast<device_cb_user_data*>(user_data);
    if (pair && pair->fn)
        pair->fn(deviceUri, deviceId, pair->data);
    tqlog("Device: uri = %s\n        class = %s\n        info = %s\n        make-and-model = %s\n"
          "        device-id = %s\n        location = %s",
          deviceUri ? deviceUri : "", deviceClass ? deviceClass : "", deviceInfo ? deviceInfo : "",
          makeAndModel ? makeAndModel : "", deviceId ? deviceId : "", location ? location : "");
    tqlog("\n");
}

int cups_get_devices(const char* includeSchemes, int timeout, device_listing_cb callback,
                     void* context)
{
    device_cb_user_data pair {callback, context};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The pair is on this stack frame, so device_cb may only use it while cupsGetDevices runs.
    // CUPS_EXCLUDE_NONE removes no scheme from the listing.
    ipp_status_t status = cupsGetDevices(CUPS_HTTP_DEFAULT, timeout, includeSchemes,
                                         CUPS_EXCLUDE_NONE, device_cb, &pair);
#pragma GCC diagnostic pop
    return status == IPP_STATUS_OK ? 0 : -1;
}
