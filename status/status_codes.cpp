// Definitions of the process-wide status codes and coordination file names.
#include "status/status_codes.h"

int usb_error_usb_locked = 249;
int usb_error_printing = 250;
int usb_error_scanning = 251;

const char* lock_scan_file = "/tmp/.marlix_p40q_lock";
const char* lock_scan_info_file = "/tmp/.marlix_p40q_used";
const char* lock_stm_file = "/tmp/.stm_lock";

const char* app_version = "1.26-23";
