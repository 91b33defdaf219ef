// Queue enumeration over cupsEnumDests, the default destination, the option
// getters, and CupsManager.
#include "status/cups/cupsquery.h"

#include "status/cups/cups_text.h"
#include "status/log/tqlog.h"

#include <cups/cups.h>
#include <cstring>

namespace {
// The CUPS printer-type bit of printers merely found on the network.
constexpr cups_ptype_t discovered_mask = 0x1000000;
}  // namespace

int dest_cb(void* user_data, unsigned /*flags*/, cups_dest_t* dest)
{
    if (!dest)
        return 1;
    tqlog("======");
    tqlog("\n");
    for (int i = 0; i < dest->num_options; ++i) {
        tqlog("%s:%s", dest->options[i].name, dest->options[i].value);
        tqlog("\n");
    }
    tqlog("======");
    tqlog("\n");

    const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
    if (uri && strncmp(uri, "file://", 7) == 0)
        return 1;
    if (!cupsGetOption("printer-uri-supported", dest->num_options, dest->options))
        return 1;

    // A queue without make-and-model or device URI is kept with that field
    // empty; a value too long for its field is cut.
    Printer_struct record;
    memset(&record, 0, sizeof(record));
    cups_copy_text(record.name, sizeof(record.name), dest->name);
    cups_copy_text(record.makeAndModel, sizeof(record.makeAndModel),
                   cupsGetOption("printer-make-and-model", dest->num_options, dest->options));
    cups_copy_text(record.deviceUri, sizeof(record.deviceUri), uri);
    record.isDefault = dest->is_default != 0;
    record.isConnected = false;
    record.status = -1;
    record.tonerLevel = -1;
    record.drumLevel = -1;

    auto* pair = static_cast<dest_cb_user_data*>(user_data);
    if (pair && pair->fn)
        pair->fn(pair->data, &record);
    return 1;
}

int cups_get_local_printers(cups_dest_callback cb, dest_cb_user_data* user_data)
{
    int rc = cupsEnumDests(0, 5000, nullptr, 0, discovered_mask, cb, user_data);
    // The library reports success with no queues when the scheduler cannot
    // be reached at all; that is a failure. A reachable scheduler without
    // queues leaves a client error ("not found") and stays a success.
    if (rc == 1 && cupsLastError() >= IPP_STATUS_ERROR_INTERNAL)
        return 0;
    return rc;
}

int cups_get_printers(printer_cb callback, void* context)
{
    if (!callback)
        return -2;
    dest_cb_user_data pair {callback, context};
    return cups_get_local_printers(dest_cb, &pair) == 1 ? 0 : -1;
}

const char* cups_get_default_printer()
{
    return cupsGetDefault();
}

namespace {
int copy_dest_option(const char* name, const char* option, char* buffer, int size)
{
    // No destination of that name leaves the caller's buffer as it was;
    // a destination without the option gives "".
    if (!buffer || size <= 0 || !name)
        return 0;
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests(&dests);
    cups_dest_t* dest = cupsGetDest(name, nullptr, count, dests);
    if (dest)
        cups_copy_text(buffer, size_t(size),
                       cupsGetOption(option, dest->num_options, dest->options));
    cupsFreeDests(count, dests);
    return 0;
}
}  // namespace

int cups_get_printer_make_and_model(const char* name, char* buffer, int size)
{
    return copy_dest_option(name, "printer-make-and-model", buffer, size);
}

int cups_get_printer_device_uri(const char* name, char* buffer, int size)
{
    return copy_dest_option(name, "device-uri", buffer, size);
}

int cups_manager_printer_cb(void* pair, Printer_struct* printer)
{
    auto* p = static_cast<dest_cb_user_data*>(pair);
    if (!p || !p->fn)
        return 1;
    return p->fn(p->data, printer);
}

CupsManager::CupsManager() = default;

int CupsManager::getPrinters(printer_cb callback, void* context)
{
    dest_cb_user_data pair {callback, context};
    return cups_get_printers(cups_manager_printer_cb, &pair);
}

int CupsManager::getJobs(job_cb callback, void* context, const char* printer, const char* whichJobs)
{
    return cups_get_job(callback, context, printer, whichJobs);
}

const char* CupsManager::getDefaultPrinter()
{
    return cups_get_default_printer();
}
