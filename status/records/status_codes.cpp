// Definitions of the process-wide status codes and coordination file names.
#include "status/records/status_codes.h"

#include "status/records/start_values.h"

// Constant initialization: another file's static initializer already reads these final codes,
// never zero.
int usb_error_usb_locked = start_values::usb_error_usb_locked;
int usb_error_printing = start_values::usb_error_printing;
int usb_error_scanning = start_values::usb_error_scanning;

const char* lock_scan_file = start_values::lock_scan_file_before_start;
const char* lock_scan_info_file = start_values::lock_scan_info_file_before_start;
const char* lock_stm_file = start_values::lock_stm_file;

// String literals have static storage, so this pointer stays valid for the whole program.
const char* app_version = start_values::app_version;

bool use_status_thread = true;
