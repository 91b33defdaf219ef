// A named local server for a single-instance test: either another server
// of that name answers, or this process listens on it. The socket file gets
// write permission for all users through the system call, never a shell.
#include "status/shell/local_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/stat.h>

QLocalServer* m_localServer = nullptr;

namespace {
constexpr int kConnectWaitMs = 30000;

// "chmod a+w" on the name itself; a symbolic link is left alone.
void allow_all_to_write(const char* name)
{
    struct stat st;
    if (fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
        return;
    fchmodat(AT_FDCWD, name, (st.st_mode & 07777) | 0222, AT_SYMLINK_NOFOLLOW);
}
}  // namespace

int create_local_server(const char* name)
{
    const QString serverName = QString::fromLocal8Bit(name);
    {
        QLocalSocket socket;
        socket.connectToServer(serverName, QIODevice::ReadWrite);
        if (socket.waitForConnected(kConnectWaitMs))
            return 1;  // another instance owns the name
    }
    if (QFile::exists(serverName))
        QFile::remove(serverName);

    m_localServer = new QLocalServer(QCoreApplication::instance());
    if (!m_localServer->listen(serverName)
        && m_localServer->serverError() == QAbstractSocket::AddressInUseError) {
        if (QFile::exists(serverName))
            QFile::remove(serverName);
        m_localServer->listen(serverName);
    }
    if (name && *name)
        allow_all_to_write(name);
    return 0;
}
