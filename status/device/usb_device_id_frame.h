// The framing of a USB printer-class GET_DEVICE_ID reply: two length bytes,
// then the IEEE 1284 device id text. Device replies are untrusted input.
#pragma once

// The device id from a reply of `transferred` bytes in a buffer of `size`
// bytes: its text moved to the buffer start and NUL-terminated. The length
// field is read big-endian, else little-endian, and never reaches past the
// bytes transferred or the buffer. 0, or -1 for a reply without a length
// field (then the buffer holds the empty text).
int usb_frame_device_id(unsigned char* buffer, int size, int transferred);
