// The scanner back end's side of a USB device: its info file names the
// device it holds, its lock file says whether it is scanning. The info file
// lies in /tmp and is written by another program: it is opened without
// following links, read only when it is a small regular file, and parsed
// for its top-level keys alone.
#include "status/device/usbio.h"

#include "status/records/status_codes.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr off_t kInfoFileLimit = 64 * 1024;

QByteArray read_info_file()
{
    if (!lock_scan_info_file)
        return QByteArray();
    int fd = ::open(lock_scan_info_file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    QByteArray text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kInfoFileLimit) {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n > 0 && text.size() + n <= kInfoFileLimit)
                text.append(chunk, int(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    ::close(fd);
    return text;
}

// The value of a top-level key (before any group, or in [General]) of INI
// text in the settings class's format; empty when absent.
QByteArray info_value(const QByteArray& text, const QByteArray& key)
{
    bool topLevel = true;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            topLevel = line == "[General]";
            continue;
        }
        int equals = line.indexOf('=');
        if (!topLevel || equals < 0 || line.left(equals).trimmed() != key)
            continue;
        QByteArray value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}
}  // namespace

bool get_locked_sane_scanner(int& address, int& bus)
{
    address = 0;
    bus = 0;
    const QByteArray text = read_info_file();
    bus = info_value(text, "Bus_Number").toInt();
    address = info_value(text, "Device_Address").toInt();
    return address != 0 && bus != 0;
}

int get_sane_device_uri(QString& uri)
{
    uri.clear();
    FileLocker probe;
    if (probe.trylock(lock_scan_file) == 0) {
        probe.unlock();
        return 0;
    }
    uri = QString::fromUtf8(info_value(read_info_file(), "Device_Uri"));
    return uri.isEmpty() ? 0 : 1;
}
