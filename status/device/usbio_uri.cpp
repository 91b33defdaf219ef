// UsbIO::resolveUrl: the USB serial number from a device URI. The serial is
// read from the raw URI text: a URL class would lower-case the host (or
// refuse it) and so lose the serial an IPP-over-USB host name carries.
#include "status/device/usbio.h"

#include <QByteArray>
#include <QList>

#include <cstring>

namespace {
bool starts_with(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

QByteArray decoded(const QByteArray& text)
{
    return QByteArray::fromPercentEncoding(text);
}

// The decoded value of the first "serial" item of the query; empty without one.
QByteArray query_serial(const QByteArray& uri)
{
    int start = uri.indexOf('?');
    if (start < 0)
        return QByteArray();
    int end = uri.indexOf('#', start);
    const QByteArray query = uri.mid(start + 1, end < 0 ? -1 : end - start - 1);
    for (const QByteArray& item : query.split('&')) {
        int equals = item.indexOf('=');
        const QByteArray key = equals < 0 ? item : item.left(equals);
        if (decoded(key) == "serial")
            return equals < 0 ? QByteArray() : decoded(item.mid(equals + 1));
    }
    return QByteArray();
}

// The host of the URI as written (no user part, no port), decoded, case kept.
QByteArray raw_host(const QByteArray& uri)
{
    int start = uri.indexOf("://");
    if (start < 0)
        return QByteArray();
    start += 3;
    int end = start;
    while (end < uri.size() && uri[end] != '/' && uri[end] != '?' && uri[end] != '#')
        ++end;
    QByteArray authority = uri.mid(start, end - start);
    int at = authority.lastIndexOf('@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (!authority.startsWith('[')) {
        int colon = authority.lastIndexOf(':');
        if (colon >= 0)
            authority.truncate(colon);
    }
    return decoded(authority);
}
}  // namespace

int UsbIO::resolveUrl(const char* uri)
{
    if (!uri)
        return -1;
    const QByteArray text(uri, int(strnlen(uri, sizeof(url) - 1)));
    QByteArray candidate = query_serial(text);

    if (starts_with(uri, "ippusb://") || starts_with(uri, "dnssd://") || starts_with(uri, "ipp://")
        || starts_with(uri, "ipps://")) {
        const QByteArray label = raw_host(text).split('.').first();
        const QList<QByteArray> fields = label.split('_');
        if (fields.size() >= 3)
            candidate = fields[2];
    }
    // A decoded NUL ends the serial.
    candidate.truncate(int(strnlen(candidate.constData(), size_t(candidate.size()))));

    if (strcmp(text.constData(), url) == 0 && candidate == QByteArray(serial))
        return 0;
    if (!candidate.isEmpty()) {
        memset(serial, 0, sizeof(serial));
        memcpy(serial, candidate.constData(),
               size_t(qMin(candidate.size(), int(sizeof(serial)) - 1)));
        return DeviceIO::resolveUrl(uri);
    }
    memset(serial, 0, sizeof(serial));
    return -1;
}
