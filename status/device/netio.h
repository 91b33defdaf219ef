// The device of a printer on the network: the CUPS device URI resolved to
// one IP address, the device id over SNMP, and a plain TCP connection with
// exact-length reads for the device command shell.
#pragma once

#include "status/device/deviceio.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

class QTcpSocket;

// The printer's address for a host name or numeric text. Numeric text is
// taken as it is, with nothing sent to a name server. A name is looked up:
// the first IPv4 address, else the first IPv6 one, else the first. A null
// address when the look-up finds nothing or `stop` is requested first.
QHostAddress get_ip_address(const QString& host, const StopSignal* stop = nullptr);

class NetIO : public DeviceIO {
public:
    // readWaitMs: how long one read may wait in all for its bytes.
    explicit NetIO(int readWaitMs = 30000);
    ~NetIO() override;

    int type() override;
    int close() override;
    int write(char* buffer, int length) override;
    int read(char* buffer, int length) override;
    int getDeviceId(char* buffer, int length) override;
    int write_bulk(char* buffer, int length) override;
    int read_bulk(char* buffer, int length) override;
    int queryDeviceId(char* buffer, int length) override;
    int getScanInterface() override;
    int open(int port) override;
    int resolveUrl(const char* uri) override;
    bool isConnected() override;
    const char* getConnectTo() override;

protected:
    // The SNMP peer text for the resolved address; empty without one.
    QByteArray snmpPeer() const;

    bool isOpen;
    QTcpSocket* socket;
    QHostAddress address;
    QString socketUri;

private:
    bool isLinkLocal() const;
    void forgetAddress();

    QByteArray connectTo;  // what getConnectTo hands out, owned here
    int readWaitMs;
};
