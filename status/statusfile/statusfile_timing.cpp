// The status-file threads' clock.
#include "status/statusfile/statusfile_timing.h"

#include "status/decode/status_decoder.h"

#include <QThread>

#include <cstring>

std::atomic<unsigned long> status_second_us {1000000};

void status_sleep_seconds(int seconds)
{
    QThread::usleep(static_cast<unsigned long>(seconds) * status_second_us.load());
}

void set_not_read(PrinterStatus_struct* status)
{
    PRINTER_STATUS raw;
    memset(&raw, 0xFF, sizeof(raw));
    parsePrinterStatus(&raw, status);
}
