// The worker and the interface object between the window and the status
// service. UInterface lives in the GUI thread and owns the worker thread;
// the Worker lives in that thread, owns the status poller and turns each
// published printer list into cmdResult(CmdPrinterList, 0, list)
// (app/interface/commands.h).
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class Watcher;

class Worker : public QObject {
    Q_OBJECT
public:
    // When the status poller starts: with the worker, or once its owner
    // has connected cmdResult (startPolling), so that no list the first
    // scan publishes goes to nobody.
    enum class Start { Now, Later };

    // Creates the status poller (which reads the CUPS printers) and, with
    // Start::Now, starts it.
    explicit Worker(QObject* parent = nullptr, Start start = Start::Now);
    // Deletes the poller, which stops and joins its thread.
    ~Worker() override;

    // Starts the status poller of a worker made with Start::Later.
    void startPolling();

    void cancel();

signals:
    void cmdResult(int cmd, int result, QVariant data = QVariant());

public slots:
    // CmdPrinterList: answer with the published list; everything else:
    // nothing.
    void cmdFromUi(int cmd, const QString& printer_name = QString(), QVariant data = QVariant());
    void update_printerlist();

private:
    Watcher* watcher;
};
