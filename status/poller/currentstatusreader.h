// The reader that follows one printer, the current one, and asks it for its
// status on every tick. The tray program polls all printers instead
// (Watcher); this is a complete component for an owner that wants one.
#pragma once

#include "status/poller/statusreader.h"
#include "status/query/current_printer.h"

class CurrentStatusReader : public StatusReader {
    Q_OBJECT
public:
    explicit CurrentStatusReader(QObject* parent = nullptr);
    ~CurrentStatusReader() override;

    void set_current_printer_info(PrinterInfo_struct* info);
    int get_current_printer_info(PrinterInfo_struct* info);

public slots:
    void set_current_printer(const QString& printer);

signals:
    void update_current_printer_status();
    void update_printerlist();

protected:
    void poll() override;
    virtual void on_poll(PrinterInfo_struct* info);

    // The current printer and its info (no printer and an unknown status
    // at first).
    CurrentPrinter current;
};
