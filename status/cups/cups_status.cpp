// The queue-processing test: is the CUPS queue that drives a device URI
// busy with a job?
#include "status/cups/cupsquery.h"

#include "status/cups/cups_request.h"
#include "status/log/tqlog.h"

#include <cups/cups.h>
#include <cstring>

int cups_get_printer_status(const char* deviceUri)
{
    if (!deviceUri) {
        tqlog("cups get printer url status:no device url!");
        tqlog("\n");
        // A null URI counts as not busy.
        return 0;
    }

    static const char* const requested[] = {"device-uri", "printer-name", "printer-state"};
    // CUPS-Get-Printers lists every queue, each with only these three attributes.
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  requested);
    ipp_t* response = nullptr;
    // A scheduler error returns 1, which looks the same as a busy queue.
    if (!cups_send_request(request, "Error - add '/version=1.1' to server name.",
                           "cups get printer: ", &response))
        return 1;
    if (!response)
        return 0;

    ipp_attribute_t* attr = ippFirstAttribute(response);
    while (attr) {
        while (attr && ippGetGroupTag(attr) != IPP_TAG_PRINTER)
            attr = ippNextAttribute(response);
        if (!attr)
            break;

        const char* name = nullptr;
        // These are per-queue defaults. A queue without device-uri keeps "file:/dev/null" and
        // cannot match a real device, and one without printer-state counts as idle.
        const char* uri = "file:/dev/null";
        int state = IPP_PSTATE_IDLE;
        for (; attr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
            const char* an = ippGetName(attr);
            if (!an)
                continue;
            ipp_tag_t tag = ippGetValueTag(attr);
            if (!strcmp(an, "device-uri") && tag == IPP_TAG_URI)
                uri = ippGetString(attr, 0, nullptr);
            else if (!strcmp(an, "printer-name") && tag == IPP_TAG_NAME)
                name = ippGetString(attr, 0, nullptr);
            else if (!strcmp(an, "printer-state") && tag == IPP_TAG_ENUM)
                state = ippGetInteger(attr, 0);
        }

        if (name && uri && !strcmp(uri, deviceUri) && state == IPP_PSTATE_PROCESSING) {
            tqlog("cups printer: %s status is processing", name);
            tqlog("\n");
            ippDelete(response);
            return 1;
        }
    }
    ippDelete(response);
    return 0;
}
