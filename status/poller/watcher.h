// The tray program's status poller: on every sixth tick it asks each
// supported printer for its state, publishes the fresh list of printer
// infos and emits update_printerinfo_list(). A scan ends early, publishing
// nothing, when the thread is asked to stop.
#pragma once

#include "status/poller/statusreader.h"
#include "status/records/records.h"

#include <QList>

class Watcher : public StatusReader {
    Q_OBJECT
public:
    explicit Watcher(QObject* parent = nullptr);
    ~Watcher() override;

    // Copies the published list out; any thread.
    int get_printerinfo_list(QList<PrinterInfo_struct>& list);

signals:
    void server_restart();
    void update_printerinfo_list();

protected:
    void poll() override;

    QList<PrinterInfo_struct> printerinfo_list;
    const int scanTicks;
};
