// The sequential writer: every six seconds, each printer of its saver's
// published list in turn, asked and saved; the status file is emptied when
// the writer is made and when its loop ends, that last time within a bound
// of its own, and by its saver once for all its writers when the saver is
// what stops them.
#include "status/statusfile/statussaver.h"

#include "status/log/tqlog.h"
#include "status/query/printer_query.h"
#include "status/statusfile/statusfile_timing.h"
#include "status/store/status_file_check.h"
#include "status/store/statusmanager.h"

namespace {
constexpr int kPauseSeconds = 6;
// The last clear runs with the stop already asked, so the stop cannot be
// what ends its wait; a brief hold elsewhere (a reader) must not leave
// printer states behind, nor a lock held for good keep the owner waiting.
constexpr int kLastClearWaitMs = 1000;
}  // namespace

void clear_status_file_last()
{
    // A file another writer has emptied meanwhile was cleared all the same.
    if (StatusManager(nullptr, kLastClearWaitMs).clearFile() != 0
        && status_file_holds_records(status_file)) {
        tqlog("status file not cleared:%s", status_file);
        tqlog("\n");
    }
}

StatusSaverThread::StatusSaverThread(QObject* parent)
    : StoppableThread(parent), saver(owner_of<PrinterListOwner>(parent))
{
    StatusManager().clearFile();
}

StatusSaverThread::~StatusSaverThread()
{
    stopAndJoin();
}

bool StatusSaverThread::requestStopLeavingClear()
{
    // Only a loop still running clears on its way out; a finished one has.
    const bool wouldClear = saver && isRunning() && clearsLast.exchange(false);
    requestStop();
    return wouldClear;
}

void StatusSaverThread::run()
{
    if (!saver) {
        acknowledgeStop();
        return;
    }
    runEvery(
        status_seconds(kPauseSeconds),
        [this] {
            for (const Printer_struct& p : saver->printer_list()) {
                if (stopRequested())
                    break;
                const PrinterQuery query = query_printer(p, stopSignal());
                if (stopRequested())
                    break;
                if (query.deviceType == 1 && query.busyPrinting())
                    continue;
                PrinterInfo_struct info = info_to_save(p, query);
                StatusManager(stopSignal()).savePrinterInfoToFile(p.name, &info);
            }
        },
        // The saver has stopped its other writers first (~StatusSaver).
        [this] {
            if (clearsLast)
                clear_status_file_last();
        });
}
