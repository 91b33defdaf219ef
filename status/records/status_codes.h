// Process-wide values that start-up assigns and the status service reads:
// the three program status codes and the scanner coordination file names.
// The codes carry their final values (status/records/start_values.h)
// from the start, so a reader that runs before start-up (a test, a helper
// program) sees the same codes; the scanner files have names of their
// own until start-up assigns the scanner back end's.
#pragma once

extern int usb_error_usb_locked;  // 249: the USB lock file could not be locked
extern int usb_error_printing;    // 250: the USB printer is busy with a job
extern int usb_error_scanning;    // 251: the scanner back end holds the device

extern const char* lock_scan_file;
extern const char* lock_scan_info_file;
extern const char* lock_stm_file;

extern const char* app_version;

// Where the status watcher takes its printer list from: the CUPS queues
// (true) or the shared status file; "-test" clears it.
extern bool use_status_thread;
