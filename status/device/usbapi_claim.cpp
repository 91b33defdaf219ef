// UsbApi: setting the configuration, claiming an interface with its bulk
// endpoints, and releasing it again with the kernel driver re-attached.
#include "status/device/usbapi.h"

#include "status/log/tqlog.h"

// Any code not listed, including a positive one, falls to the final fallback text.
const char* usb_error_text(int code)
{
    switch (code) {
    case LIBUSB_ERROR_IO:
        return "Input/output error";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "Invalid parameter";
    case LIBUSB_ERROR_ACCESS:
        return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE:
        return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NOT_FOUND:
        return "Entity not found";
    case LIBUSB_ERROR_BUSY:
        return "Resource busy";
    case LIBUSB_ERROR_TIMEOUT:
        return "Operation timed out";
    case LIBUSB_ERROR_OVERFLOW:
        return "Overflow";
    case LIBUSB_ERROR_PIPE:
        return "Pipe error";
    case LIBUSB_ERROR_INTERRUPTED:
        return "System call interrupted (perhaps due to signal)";
    case LIBUSB_ERROR_NO_MEM:
        return "Insufficient memory";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "Operation not supported or unimplemented on this platform";
    case LIBUSB_ERROR_OTHER:
        return "Other error";
    default:
        return "Unknown libusb-1.0 error code";
    }
}

// Logged by both claimInterface and config after a LIBUSB_ERROR_ACCESS result.
static const char kPermissionHint[]
    = "libusb: Make sure you run as root or set appropriate permissions\n";

int claimInterface(libusb_device_handle* handle, int interface)
{
    // An active kernel driver holds the interface and would make the claim fail. The detach result
    // is not checked, so a failed detach shows up as the claim's error.
    if (libusb_kernel_driver_active(handle, interface) == 1)
        libusb_detach_kernel_driver(handle, interface);
    // The claim's own code is returned: 0 on success, a negative libusb code on failure after the
    // logged hints.
    int rc = libusb_claim_interface(handle, interface);
    if (rc >= 0)
        return rc;
    tqlog("libusb: libusb complained: %s\n", usb_error_text(rc));
    tqlog("\n");
    if (rc == LIBUSB_ERROR_ACCESS) {
        tqlog("%s", kPermissionHint);
        tqlog("\n");
    } else if (rc == LIBUSB_ERROR_BUSY) {
        tqlog("libusb: Maybe the kernel scanner driver claims the scanner's interface?\n");
        tqlog("\n");
    }
    return rc;
}

int releaseInterface(libusb_device_handle* handle, int interface)
{
    // The kernel driver is re-attached whatever the release returned; the caller gets only the
    // release code.
    int rc = libusb_release_interface(handle, interface);
    libusb_attach_kernel_driver(handle, interface);
    return rc;
}

int UsbApi::config(int interface)
{
    // Stored before the range check, so a negative interface also makes close() skip the release.
    interfaceNumber = interface;
    if (interface < 0)
        return -1;
    // The configuration is set and the bulk endpoints recorded before the interface is claimed. A
    // non-zero code from either step is returned as it is.
    int rc = config(target.device, target.handle, interface);
    if (rc != 0) {
        tqlog("libusb can not config");
        tqlog("\n");
        return rc;
    }
    rc = claimInterface(target.handle, interface);
    if (rc != 0) {
        tqlog("libusb can not claim interface:%d", interface);
        tqlog("\n");
        return rc;
    }
    return 0;
}

int UsbApi::config(libusb_device* device, libusb_device_handle* handle, int interface)
{
    if (!device || !handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    // libusb_get_configuration reports 0 for a device in the unconfigured state, which is refused
    // with 1.
    int active = 0;
    int rc = libusb_get_configuration(handle, &active);
    if (rc != 0) {
        tqlog("libusb: Could not get configuration for device (err %d)\n", rc);
        tqlog("\n");
        return rc;
    }
    if (active == 0) {
        tqlog("libusb: Device not configured?\n");
        tqlog("\n");
        return 1;
    }
    libusb_device_descriptor descriptor;
    rc = libusb_get_device_descriptor(device, &descriptor);
    if (rc != 0) {
        tqlog("libusb: Could not get device descriptor for device  (err %d)\n", rc);
        tqlog("\n");
        return rc;
    }
    libusb_config_descriptor* configuration = nullptr;
    // Index 0 is the first configuration the device describes, not necessarily the active one.
    rc = libusb_get_config_descriptor(device, 0, &configuration);
    if (rc != 0) {
        tqlog("libusb: Could not get config[0] descriptor for device (err %d)\n", rc);
        tqlog("\n");
        return rc;
    }
    // The result is kept while the descriptor is still needed for the endpoint scan, and the
    // descriptor is freed before every later return.
    const int setResult = libusb_set_configuration(handle, configuration->bConfigurationValue);

    // Out-of-range interfaces return 1, the same code as an unconfigured device.
    if (interface < 0 || interface >= configuration->bNumInterfaces) {
        libusb_free_config_descriptor(configuration);
        return 1;
    }
    const libusb_interface& entry = configuration->interface[interface];
    if (entry.num_altsetting > 0) {
        const libusb_interface_descriptor& setting = entry.altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            // The low two attribute bits give the transfer type, and address bit 7 gives the
            // direction. For example, 0x81 is bulk IN endpoint 1 and 0x02 is bulk OUT endpoint 2.
            // When several match, the last of each direction wins.
            if ((endpoint.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            if (endpoint.bEndpointAddress & 0x80)
                bulkInEndpoint = endpoint.bEndpointAddress;
            else
                bulkOutEndpoint = endpoint.bEndpointAddress;
        }
    }
    libusb_free_config_descriptor(configuration);

    if (setResult >= 0)
        return setResult;
    if (setResult == LIBUSB_ERROR_ACCESS) {
        tqlog("%s", kPermissionHint);
        tqlog("\n");
        return LIBUSB_ERROR_ACCESS;
    }
    // A busy result counts as success, so config(int) goes on to claim the interface.
    if (setResult == LIBUSB_ERROR_BUSY)
        return 0;
    return setResult;
}
