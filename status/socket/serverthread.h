// The local socket server in a thread of its own: every accepted client of
// an allowed user is announced with client_connect; its receiver serves
// and closes the descriptor.
#pragma once

#include "status/socket/trans_server.h"
#include "status/threads/stoppable_thread.h"

#include <QString>

class ServerThread : public StoppableThread {
    Q_OBJECT
public:
    // Creates the server at once; the creator starts the thread.
    explicit ServerThread(const char* path, QObject* parent = nullptr);
    // Stops the accept loop (the stop request wakes its wait), joins the
    // thread, and removes the socket file this server bound.
    ~ServerThread() override;

    // Serve this user as well; call before start().
    void allowUser(uid_t uid) { server.allowUser(uid); }

signals:
    void client_connect(int fd);
    void client_cmd(const QString& s, void* para);

protected:
    void run() override;

private:
    Trans_Server server;
    QString path;
};
