// NetIO: address resolution, the SNMP device-id path and the TCP path.
// The TCP waits are the socket's own blocking waits; no event loop needed.
// A host name is looked up on a helper thread that the asking thread's
// stop abandons: a name server that never answers holds the resolver for
// seconds, and a scan or a shutdown must not wait for it.
#include "status/device/netio.h"

#include "status/cups/cupsquery.h"
#include "status/device/snmpquery.h"
#include "status/log/tqlog.h"
#include "status/threads/stoppable_call.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <netdb.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {
constexpr int kConnectWaitMs = 5000;
constexpr int kWriteWaitMs = 15000;

bool needs_cups_resolution(const char* uri)
{
    for (const char* scheme : {"dnssd://", "ipp://", "ipps://", "ippusb://"})
        if (strncmp(uri, scheme, strlen(scheme)) == 0)
            return true;
    return false;
}

// The addresses of a name in the resolver's order, as Qt's own look-up
// asks for them. Runs on the helper thread, which may outlive the program's
// Qt objects, so it uses the C library alone.
std::vector<sockaddr_storage> look_up(const std::string& name)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    }
    std::vector<sockaddr_storage> addresses;
    for (const addrinfo* a = rc == 0 ? found : nullptr; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        sockaddr_storage address = {};
        memcpy(&address, a->ai_addr, std::min(sizeof(address), size_t(a->ai_addrlen)));
        addresses.push_back(address);
    }
    if (found)
        freeaddrinfo(found);
    return addresses;
}
}  // namespace

QHostAddress get_ip_address(const QString& host, const StopSignal* stop)
{
    QHostAddress numeric;
    if (numeric.setAddress(host))
        return numeric;
    const std::string name = QUrl::toAce(host).toStdString();
    if (name.empty())
        return QHostAddress();
    const std::optional<std::vector<sockaddr_storage>> found
        = call_until_stop<std::vector<sockaddr_storage>>([name] { return look_up(name); }, stop);
    if (!found || found->empty())
        return QHostAddress();
    QList<QHostAddress> addresses;
    for (const sockaddr_storage& a : *found)
        addresses.append(QHostAddress(reinterpret_cast<const sockaddr*>(&a)));
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv6Protocol)
            return a;
    return addresses.first();
}

NetIO::NetIO(int readWaitMs) : isOpen(false), socket(nullptr), readWaitMs(readWaitMs) { }

NetIO::~NetIO()
{
    delete socket;
}

int NetIO::type()
{
    return 2;
}

bool NetIO::isLinkLocal() const
{
    return address.toString().startsWith(QLatin1String("fe80"), Qt::CaseInsensitive);
}

void NetIO::forgetAddress()
{
    address = QHostAddress();
    socketUri.clear();
    connectTo.clear();
}

int NetIO::resolveUrl(const char* uri)
{
    if (!uri)
        return -1;
    if (!socketUri.isEmpty() && url[0] != '\0' && strcmp(url, uri) == 0)
        return 0;
    int rc = DeviceIO::resolveUrl(uri);
    if (rc != 0)
        return rc;

    QUrl target;
    if (needs_cups_resolution(url)) {
        char resolved[256] = {};
        if (cups_resolve_uri(url, resolved, sizeof(resolved), stopSignal()) == 0) {
            resolved[sizeof(resolved) - 1] = '\0';
            target = QUrl(QString::fromUtf8(resolved), QUrl::TolerantMode);
        }
    }
    if (target.isEmpty())
        target = QUrl(QString::fromUtf8(url), QUrl::TolerantMode);

    const QString host = target.host(QUrl::FullyDecoded);
    if (host.isEmpty()) {
        // A failed resolution must not leave the previous printer's address
        // standing for this URI.
        forgetAddress();
        return -1;
    }

    address = get_ip_address(host, stopSignal());
    if (address.isNull() && stopRequested()) {
        // Cut by the stop, not found wanting: kept, it would pass for this
        // URI's address at the next resolution.
        forgetAddress();
        return -1;
    }
    const QString text = address.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        socketUri = QStringLiteral("socket://[") + text + QLatin1Char(']');
    else
        socketUri = QStringLiteral("socket://") + text;
    connectTo = text.toLatin1();
    return 0;
}

const char* NetIO::getConnectTo()
{
    return connectTo.constData();
}

QByteArray NetIO::snmpPeer() const
{
    if (address.isNull())
        return QByteArray();
    const QByteArray text = address.toString().toLatin1();
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return "udp6:[" + text + "]";
    return text;
}

int NetIO::getDeviceId(char* buffer, int length)
{
    if (!buffer || length <= 0)
        return -1;
    if (isLinkLocal())
        return -1;
    // No address, no query: an empty peer would reach the local host's agent.
    QByteArray peer = snmpPeer();
    if (peer.isEmpty())
        return -1;
    return snmp_get_deviceid(peer.data(), buffer, length, stopSignal());
}

int NetIO::queryDeviceId(char* buffer, int length)
{
    return getDeviceId(buffer, length);
}

bool NetIO::isConnected()
{
    char buffer[1024];
    return getDeviceId(buffer, sizeof(buffer)) == 0;
}

int NetIO::getScanInterface()
{
    return 53010;
}

int NetIO::open(int port)
{
    if (isOpen) {
        tqlog("device is opened");
        tqlog("\n");
        return -1;
    }
    if (isLinkLocal()) {
        tqlog("can not support fe80 address");
        tqlog("\n");
        return -1;
    }
    delete socket;
    socket = new QTcpSocket();
    socket->connectToHost(address, static_cast<quint16>(port & 0xFFFF), QIODevice::ReadWrite);
    if (socket->waitForConnected(kConnectWaitMs)) {
        isOpen = true;
        return 0;
    }
    tqlog("tcpsocket error code:%d", static_cast<int>(socket->error()));
    tqlog("\n");
    tqlog("tcpsocket error:%s", socket->errorString().toLatin1().constData());
    tqlog("\n");
    socket->close();
    return -1;
}

int NetIO::close()
{
    if (!socket)
        return -1;
    if (!isOpen)
        return 0;
    isOpen = false;
    socket->close();
    return 0;
}

int NetIO::write(char* buffer, int length)
{
    if (!isOpen || !socket || !buffer || length < 0)
        return -1;
    const qint64 accepted = socket->write(buffer, length);
    if (socket->waitForBytesWritten(kWriteWaitMs))
        return static_cast<int>(accepted);
    tqlog("tcp_socket write timeout");
    tqlog("\n");
    return -1;
}

int NetIO::read(char* buffer, int length)
{
    if (!isOpen || !socket || !buffer || length < 0)
        return -1;
    // One wait for the whole read, not one per chunk: a peer that trickles
    // its reply must not hold the caller longer than a silent one.
    QElapsedTimer clock;
    clock.start();
    qint64 got = 0;
    while (got < length) {
        if (socket->bytesAvailable() <= 0) {
            const qint64 left = readWaitMs - clock.elapsed();
            if (left <= 0 || !socket->waitForReadyRead(int(left))) {
                tqlog("reading error:%s", socket->errorString().toLatin1().constData());
                tqlog("\n");
                break;
            }
        }
        const qint64 n = socket->read(buffer + got, length - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got == length ? length : -1;
}

int NetIO::write_bulk(char* buffer, int length)
{
    return write(buffer, length);
}

int NetIO::read_bulk(char* buffer, int length)
{
    return read(buffer, length);
}
