// The window's one handle on the status service: relays commands to the
// worker thread and results back to the GUI thread. The command values
// are named in app/interface/commands.h.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>

class Worker;
class UInterface;

// The one interface object of the program, or null (main creates it).
extern UInterface* gUInterface;

class UInterface : public QObject {
    Q_OBJECT
public:
    // Creates the worker (and with it the status poller) and starts the
    // worker thread.
    explicit UInterface(QObject* parent = nullptr);
    // Ends the worker thread and waits for it; the worker and the poller
    // are gone when it returns.
    ~UInterface() override;

    void setCmd(int cmd, const QString& printer_name = QString(), QVariant data = QVariant());
    void setCmdCurrent(int cmd, QVariant data = QVariant());
    // Remembers the name and sends CmdCurrentPrinter with it.
    void setcurrentPrinter(const QString& printer);
    void cancel_work();

signals:
    void cmdToWorker(int cmd, QString printer_name = QString(), QVariant data = QVariant());
    void cmdResult(int cmd, int result, QVariant data = QVariant());

private:
    Worker* worker;
    QThread workerThread;
    QString currentPrinter;
};
