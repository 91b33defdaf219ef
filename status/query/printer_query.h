// The one question the status service asks a printer: its status, over a
// fresh device object that is closed and freed before the answer returns,
// with every wait ended by the asking thread's stop request.
#pragma once

#include "status/records/records.h"

class StopSignal;

struct PrinterQuery {
    int result = -1;              // 0, or the failure code (-1, 249, 251, ...)
    int deviceType = 0;           // 1 USB, 2 network, 0 no device object
    PrinterStatus_struct status;  // parsed; the "not read" parse on failure

    // A USB printer whose queue is printing a job: answered without asking
    // the device.
    bool busyPrinting() const;
};

PrinterQuery query_printer(const Printer_struct& printer, const StopSignal* stop);
