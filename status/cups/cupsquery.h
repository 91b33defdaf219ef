// What the status service asks of the CUPS scheduler: queue enumeration,
// URI resolution, the queue-processing test, jobs, and a few getters.
#pragma once

#include "status/records.h"

#include <cstdint>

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

struct _cups_dest_s;
struct _ipp_s;

int cups_get_printers(printer_cb callback, void* context);
int cups_get_local_printers(int (*cb)(dest_cb_user_data*, unsigned, _cups_dest_s*),
                            dest_cb_user_data* user_data);
int dest_cb(dest_cb_user_data* user_data, unsigned flags, _cups_dest_s* dest);
int cups_resolve_uri(const char* uri, char* resolved, int size);
int resolve_timeout_cb(void* deadline);
int cups_get_printer_status(const char* deviceUri);
int cups_get_job(job_cb callback, void* context, const char* printer, const char* whichJobs);
int cups_get_job_list(job_cb callback, void* context, _ipp_s* request);
const char* cups_get_default_printer();
int cups_get_printer_make_and_model(const char* name, char* buffer, int size);
int cups_get_printer_device_uri(const char* name, char* buffer, int size);
int cups_get_device_id(char* buffer, int size);
int cups_get_devices(const char* includeSchemes, int timeout, device_listing_cb callback,
                     void* context);

class CupsManager {
public:
    CupsManager();
    int getPrinters(printer_cb callback, void* context);
    int getJobs(job_cb callback, void* context, const char* printer, const char* whichJobs);
    const char* getDefaultPrinter();
};
