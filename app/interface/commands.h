// The commands between the window and the worker. They travel as the int
// `cmd` of cmdToWorker and cmdResult, so the values are the wire format and
// stay as they are.
#pragma once

enum Command : int {
    // Window to worker: send the published printer list. Worker to window:
    // that list, a QList<PrinterInfo_struct>.
    CmdPrinterList = 1,
    // Worker to window: one printer's PrinterInfo_struct for the status frame.
    CmdPrinterStatus = 2,
    // Window to worker: the name of the current printer; no answer.
    CmdCurrentPrinter = 5,
};
