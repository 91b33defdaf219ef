// One request to the local scheduler with the error handling every query
// shares: a scheduler error is logged and ends the query.
#pragma once

#include <cups/cups.h>

// Sends request (which it frees) and returns true with the answer in
// *response (may be null; the caller frees it). On a scheduler error it logs
// versionMessage when the server wants an older protocol version, otherwise
// errorPrefix followed by the scheduler's text, frees the answer and returns
// false.
bool cups_send_request(ipp_t* request, const char* versionMessage, const char* errorPrefix,
                       ipp_t** response);
