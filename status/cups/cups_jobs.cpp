// The job list: a Get-Jobs request whose job groups become Job_struct
// records for the caller's callback.
#include "status/cups/cupsquery.h"

#include "status/cups/cups_request.h"
#include "status/cups/cups_text.h"
#include "status/log/tqlog.h"

#include <cups/cups.h>
#include <cups/transcode.h>
#include <cstring>
#include <ctime>

namespace {
// The Get-Jobs request asks for these attributes. The parser below reads only some of them into
// the record and merely logs others.
const char* const requested_job_attributes[] = {
    "copies",
    "job-id",
    "job-k-octets",
    "job-name",
    "job-originating-user-name",
    "job-printer-state-message",
    "job-printer-uri",
    "job-state",
    "job-state-reasons",
    "time-at-creation",
    "time-at-completed",
    "job-media-sheets-completed",
    "job-media-sheets",
    "document-name",
};
constexpr int requested_job_count
    = int(sizeof(requested_job_attributes) / sizeof(requested_job_attributes[0]));
// The count goes to ippAddStrings as the number of values, so it must match the array.
static_assert(requested_job_count == 14);

// The creation time as local time in "%c", as UTF-8.
void format_creation_time(int64_t seconds, char* out, size_t size)
{
    time_t t = time_t(seconds);
    struct tm local;
    out[0] = '\0';
    // If the time cannot be converted to local time, the text stays empty.
    if (!localtime_r(&t, &local))
        return;
    cups_lang_t* lang = cupsLangDefault();
    if (lang && lang->encoding == CUPS_UTF8) {
        // In a UTF-8 locale strftime writes straight into out. A result that does not fit returns
        // 0 with undefined contents, so the text is cleared.
        if (strftime(out, size, "%c", &local) == 0)
            out[0] = '\0';
        return;
    }
    // In any other locale the text is formatted in the locale's charset first and then converted
    // to UTF-8. A failed conversion leaves empty text.
    char text[1024];
    if (strftime(text, sizeof(text), "%c", &local) == 0)
        return;
    if (cupsCharsetToUTF8(reinterpret_cast<cups_utf8_t*>(out), text, int(size),
                          lang ? lang->encoding : CUPS_US_ASCII)
        < 0) {
        out[0] = '\0';
    }
}
}  // namespace

int cups_get_job(job_cb callback, void* context, const char* printer, const char* whichJobs)
{
    char uri[256];
    if (printer) {
        if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost",
                             ippPort(), "/printers/%s", printer)
            < HTTP_URI_STATUS_OK)
            return 1;  // no queue URI fits: a request for it cannot be made
    } else {
        // A null printer asks at the server root, which covers the jobs of every queue.
        cups_copy_text(uri, sizeof(uri), "ipp://localhost/");
    }

    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  requested_job_count, nullptr, requested_job_attributes);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                 whichJobs ? whichJobs : "all");
    return cups_get_job_list(callback, context, request);
}

int cups_get_job_list(job_cb callback, void* context, ipp_t* request)
{
    if (!request)
        return 1;
    ipp_t* response = nullptr;
    // A scheduler error returns 1, and the request has already been freed. A success with no
    // response returns 0 and reports no jobs.
    if (!cups_send_request(request, "cups Error - add '/version=1.1' to server name.",
                           "cups: ", &response))
        return 1;
    if (!response)
        return 0;

    // Each pass skips to the next job group and reads its attributes up to the group's end, so
    // each group yields at most one record.
    ipp_attribute_t* attr = ippFirstAttribute(response);
    while (attr) {
        while (attr && ippGetGroupTag(attr) != IPP_TAG_JOB)
            attr = ippNextAttribute(response);
        if (!attr)
            break;

        // These are reset for every job, so an attribute a job lacks leaves 0 or null rather than
        // the previous job's value.
        int jobId = 0, kOctets = 0, sheets = 0, copies = 0, state = 0;
        int64_t created = 0;
        const char* jobName = nullptr;
        const char* user = nullptr;
        const char* queue = nullptr;

        for (; attr && ippGetGroupTag(attr) == IPP_TAG_JOB; attr = ippNextAttribute(response)) {
            const char* an = ippGetName(attr);
            if (!an)
                continue;
            ipp_tag_t tag = ippGetValueTag(attr);
            // An attribute counts only with the expected value tag. For example, a job-name tagged
            // nameWithLanguage is passed over, and the record then says "unknown".
            if (!strcmp(an, "job-id") && tag == IPP_TAG_INTEGER) {
                jobId = ippGetInteger(attr, 0);
            } else if (!strcmp(an, "job-k-octets") && tag == IPP_TAG_INTEGER) {
                kOctets = ippGetInteger(attr, 0);
            } else if (!strcmp(an, "time-at-creation") && tag == IPP_TAG_INTEGER) {
                created = int64_t(ippGetInteger(attr, 0));
            } else if (!strcmp(an, "job-printer-uri") && tag == IPP_TAG_URI) {
                const char* u = ippGetString(attr, 0, nullptr);
                const char* slash = u ? strrchr(u, '/') : nullptr;
                queue = slash ? slash + 1 : nullptr;
            } else if (!strcmp(an, "job-originating-user-name") && tag == IPP_TAG_NAME) {
                user = ippGetString(attr, 0, nullptr);
            } else if (!strcmp(an, "job-state") && tag == IPP_TAG_ENUM) {
                state = ippGetInteger(attr, 0);
            } else if (!strcmp(an, "job-media-sheets-completed") && tag == IPP_TAG_INTEGER) {
                sheets = ippGetInteger(attr, 0);
            } else if (!strcmp(an, "copies") && tag == IPP_TAG_INTEGER) {
                copies = ippGetInteger(attr, 0);
            } else if (!strcmp(an, "job-name") && tag == IPP_TAG_NAME) {
                jobName = ippGetString(attr, 0, nullptr);
                tqlog("job name:%s", jobName ? jobName : "");
                tqlog("\n");
            } else if (!strcmp(an, "document-name") && tag == IPP_TAG_NAME) {
                const char* doc = ippGetString(attr, 0, nullptr);
                tqlog("document-name:%s", doc ? doc : "");
                tqlog("\n");
            } else if (!strcmp(an, "job-sheets-actual") && tag == IPP_TAG_INTEGER) {
                tqlog("job-sheets-actual:%d", ippGetInteger(attr, 0));
                tqlog("\n");
            } else if (!strcmp(an, "job-media-sheets") && tag == IPP_TAG_INTEGER) {
                tqlog("job-media-sheets:%d", ippGetInteger(attr, 0));
                tqlog("\n");
            }
        }

        // attr already points past this group, so continue resumes the outer loop at the next job.
        if (!queue || jobId == 0)
            continue;

        // The names point into the response. They are copied, cut to fit, into the zeroed record
        // before the response is freed.
        Job_struct job;
        memset(&job, 0, sizeof(job));
        cups_copy_text(job.jobName, sizeof(job.jobName), jobName ? jobName : "unknown");
        cups_copy_text(job.printer, sizeof(job.printer), queue);
        cups_copy_text(job.user, sizeof(job.user), user ? user : "unknown");
        format_creation_time(created, job.timeText, sizeof(job.timeText));
        job.jobId = jobId;
        job.kOctets = kOctets;
        job.sheetsCompleted = sheets;
        job.copies = copies;
        job.jobState = state;
        job.timeAtCreation = created;
        // The record lives on this stack frame, so the callback may use it only during the call.
        if (callback)
            callback(context, &job);
    }
    // The response is freed only after every callback has run, since the strings read from it are
    // valid only until then.
    ippDelete(response);
    return 0;
}
