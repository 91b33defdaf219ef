// What the status service asks of the CUPS scheduler: queue enumeration,
// URI resolution, the queue-processing test, jobs, and a few getters.
// The CUPS types are only forward-declared so that users of this header do
// not pull in the client library's headers.
#pragma once

#include "status/records/records.h"

#include <cstddef>
#include <cstdint>

class StopSignal;

struct Job_struct {
    char jobName[256];
    char timeText[256];
    char printer[256];
    char user[256];
    int32_t jobId;
    int32_t kOctets;
    int32_t sheetsCompleted;
    int32_t copies;
    int32_t jobState;
    int64_t timeAtCreation;
};
static_assert(offsetof(Job_struct, jobId) == 1024);
static_assert(offsetof(Job_struct, timeAtCreation) == 1048);

typedef int (*printer_cb)(void* context, Printer_struct* printer);
typedef void (*job_cb)(void* context, Job_struct* job);
typedef void (*device_listing_cb)(const char* uri, const char* deviceId, void* context);

struct cups_dest_s;  // cups_dest_t
struct _ipp_s;       // ipp_t

// Same shape as the client library's cups_dest_cb_t; the user data is the
// enumeration's dest_cb_user_data.
typedef int (*cups_dest_callback)(void* user_data, unsigned flags, cups_dest_s* dest);

// The callback pair of the device listing.
struct device_cb_user_data {
    device_listing_cb fn;
    void* data;
};

// Queue enumeration: 0 on success, -1 when CUPS reports failure, -2 for a
// null callback. The callback's own result is not examined.
int cups_get_printers(printer_cb callback, void* context);
// The CUPS enumeration itself: 1 success, 0 failure.
int cups_get_local_printers(cups_dest_callback cb, dest_cb_user_data* user_data);
// Destination callback; user_data is a dest_cb_user_data*. Always 1.
int dest_cb(void* user_data, unsigned flags, cups_dest_s* dest);

// Resolves a device URI into "ippusb..." or "lpd://<last IPv4 address>";
// 0 with the result in `resolved` (at most `size` bytes with the NUL), -1
// when the resolver fails or its 3-second deadline passes, and at once
// when `stop` is requested (the host look-up may wait on a name server).
int cups_resolve_uri(const char* uri, char* resolved, int size, const StopSignal* stop = nullptr);
// Continue-callback of the resolver; `deadline` is a struct timeval*.
int resolve_timeout_cb(void* deadline);

// 1 when a queue with exactly this device URI is processing, and on a CUPS
// error; 0 otherwise.
int cups_get_printer_status(const char* deviceUri);

// Jobs of one queue (null: all queues) for the which-jobs keyword (null:
// "all"); 0, or 1 on a CUPS error.
int cups_get_job(job_cb callback, void* context, const char* printer, const char* whichJobs);
// Sends the Get-Jobs request (consumed) and reports each job.
int cups_get_job_list(job_cb callback, void* context, _ipp_s* request);

// The default destination's name, or null.
const char* cups_get_default_printer();
// Copy one option of the named destination into `buffer` (`size` bytes,
// cut to fit); "" when the destination lacks the option. When no
// destination has that name the buffer is left as it was. Always 0.
int cups_get_printer_make_and_model(const char* name, char* buffer, int size);
int cups_get_printer_device_uri(const char* name, char* buffer, int size);
// The IEEE 1284 device id over the CUPS side channel (only inside a filter
// or back end): 0 with the text in `buffer`, else -1.
int cups_get_device_id(char* buffer, int size);
// The devices the CUPS back ends find: 0 on success, else -1.
int cups_get_devices(const char* includeSchemes, int timeout, device_listing_cb callback,
                     void* context);
// Device callback given to cupsGetDevices; user_data is a device_cb_user_data*.
void device_cb(const char* deviceClass, const char* deviceId, const char* deviceInfo,
               const char* makeAndModel, const char* deviceUri, const char* location,
               void* user_data);

// Thin wrapper for the status threads that hold an object.
class CupsManager {
public:
    CupsManager();
    // A null callback enumerates and reports nothing (0), unlike
    // cups_get_printers.
    int getPrinters(printer_cb callback, void* context);
    int getJobs(job_cb callback, void* context, const char* printer, const char* whichJobs);
    const char* getDefaultPrinter();
};

// The pair-forwarding callback of CupsManager::getPrinters; `pair` is a
// dest_cb_user_data*.
int cups_manager_printer_cb(void* pair, Printer_struct* printer);
