// The program's fixed values in one place: the program status codes, the
// coordination and lock file names, and the name and version of the log
// banner. The process-wide variables start with them and start-up assigns
// them again.
#pragma once

namespace start_values {

constexpr int usb_error_usb_locked = 249;  // the USB lock file could not be locked
constexpr int usb_error_printing = 250;    // the USB printer is busy with a job
constexpr int usb_error_scanning = 251;    // the scanner back end holds the device

constexpr const char* lock_scan_file = "/tmp/.marlix_p40q_lock";
constexpr const char* lock_scan_info_file = "/tmp/.marlix_p40q_used";
// The scanner files' names until start-up assigns the ones above.
constexpr const char* lock_scan_file_before_start = "/tmp/.scanner_lock";
constexpr const char* lock_scan_info_file_before_start = "/tmp/.scanner_info_lock";
constexpr const char* lock_stm_file = "/tmp/.stm_lock";

constexpr const char* log_app_name = "Marlix WEX";
constexpr const char* app_version = "1.26-23";

// The single-instance lock: the prefix, then the executable's file name;
// the second when the first cannot be created.
constexpr const char* app_lock_prefix = "/var/run/lock/marlix_locker";
constexpr const char* app_lock_fallback_prefix = "/tmp/marlix_locker_";

// Deleted by exitApp(true).
constexpr const char* scan_file = "/tmp/wex_scan";

}  // namespace start_values
