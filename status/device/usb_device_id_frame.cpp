// GET_DEVICE_ID reply framing. The length field counts its own two bytes;
// it is trusted only as far as the device actually sent and the buffer
// holds, and it is read unsigned.
#include "status/device/usb_device_id_frame.h"

#include <cstring>

int usb_frame_device_id(unsigned char* buffer, int size, int transferred)
{
    if (!buffer || size < 2)
        return -1;
    if (transferred > size)
        transferred = size;
    if (transferred < 2) {
        buffer[0] = '\0';
        return -1;
    }
    int n = buffer[0] * 256 + buffer[1];
    if (n >= size - 1)
        n = buffer[1] * 256 + buffer[0];
    if (n >= size - 1)
        n = size - 2;
    if (n > transferred - 2)
        n = transferred - 2;
    memmove(buffer, buffer + 2, size_t(n));
    buffer[n] = '\0';
    return 0;
}
