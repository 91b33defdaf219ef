// Scheduler and SNMP agents for the status poller tests.
#include "tests/support/printer_peers.h"

#include <QByteArray>

#include <cstring>

namespace lume_test {

PRINTER_STATUS status_block(uint8_t code, uint8_t tonerK, uint8_t drum)
{
    PRINTER_STATUS s;
    memset(&s, 0, sizeof(s));
    s.PrinterStatus = code;
    s.TonelStatusLevelK = tonerK;
    s.DrumStatusLifeRemain = drum;
    return s;
}

std::string device_id_with_status(const PRINTER_STATUS& block, const char* model)
{
    const QByteArray raw(reinterpret_cast<const char*>(&block), int(sizeof(block)));
    return std::string("MFG:Marlix;CMD:PJL,KHPL;MDL:") + model
        + ";CLS:PRINTER;STS:" + raw.toBase64().toStdString() + ";";
}

bool PrinterPeers::start(const std::vector<PeerQueue>& queues, const std::vector<PeerAgent>& agents)
{
    for (const PeerAgent& a : agents) {
        auto agent = std::make_unique<SnmpdFixture>();
        std::string why;
        if (!agent->start({a.address}, a.deviceId, &why)) {
            error_ = std::string("snmpd on ") + a.address + ": " + why;
            return false;
        }
        agents_.push_back(std::move(agent));
    }
    cupsd_ = std::make_unique<CupsdFixture>();
    if (!cupsd_->start()) {
        error_ = cupsd_->lastError();
        return false;
    }
    for (const PeerQueue& q : queues) {
        if (!cupsd_->addQueue(q.name, q.uri, q.model)) {
            error_ = cupsd_->lastError();
            return false;
        }
    }
    return true;
}

void PrinterPeers::stop()
{
    cupsd_.reset();
    agents_.clear();
}

}  // namespace lume_test
