// The sequential writer: every six seconds, each printer of its saver's
// published list in turn, asked and saved; the status file is emptied when
// the writer is made and when its loop ends.
#include "status/statusfile/statussaver.h"

#include "status/query/printer_query.h"
#include "status/statusfile/statusfile_timing.h"
#include "status/store/statusmanager.h"

namespace {
constexpr int kPauseSeconds = 6;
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
        // Asked to stop by now: one try at the lock.
        [this] { StatusManager(stopSignal()).clearFile(); });
}
