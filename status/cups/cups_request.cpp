// Sends a query to the local scheduler and sorts out its errors.
#include "status/cups/cups_request.h"

#include "status/log/tqlog.h"

bool cups_send_request(ipp_t* request, const char* versionMessage, const char* errorPrefix,
                       ipp_t** response)
{
    *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");

    // The outcome comes from cupsLastError. Bad-request and version-not-supported get the version
    // message. Any other code above the successful range gets the error text, and only successful
    // codes keep the response.
    ipp_status_t error = cupsLastError();
    if (error == IPP_STATUS_ERROR_BAD_REQUEST || error == IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED) {
        tqlog("%s", versionMessage);
        tqlog("\n");
    } else if (error > IPP_STATUS_OK_CONFLICTING) {
        tqlog("%s%s", errorPrefix, cupsLastErrorString());
        tqlog("\n");
    } else {
        return true;
    }
    // On error the response is freed and nulled, so the caller never handles a partial answer.
    ippDelete(*response);
    *response = nullptr;
    return false;
}
