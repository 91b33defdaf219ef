// Scheduler and SNMP agents for the status poller tests.
#include "tests/support/printer_peers.h"

#include "status/device/snmp_port.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>

namespace lume_test {

PRINTER_STATUS status_block(uint8_t code, uint8_t tonerK, uint8_t drum)
{
    PRINTER_STATUS s;
    // Zeroing the whole block, padding included, makes the Base64 text the same on every run.
    memset(&s, 0, sizeof(s));
    s.PrinterStatus = code;
    s.TonelStatusLevelK = tonerK;
    s.DrumStatusLifeRemain = drum;
    return s;
}

std::string device_id_with_status(const PRINTER_STATUS& block, const char* model)
{
    // The raw bytes of the block, in this host's layout.
    const QByteArray raw(reinterpret_cast<const char*>(&block), int(sizeof(block)));
    return std::string("MFG:Marlix;CMD:PJL,KHPL;MDL:") + model
        + ";CLS:PRINTER;STS:" + raw.toBase64().toStdString() + ";";
}

PortStart PrinterPeers::startAgents(int port, const std::vector<PeerAgent>& agents,
                                    const std::vector<std::string>& silentHosts, std::string* why)
{
    // Drops any agents left from an attempt on another port.
    agents_.clear();
    silent_.clear();
    for (const PeerAgent& a : agents) {
        auto agent = std::make_unique<SnmpdFixture>();
        std::string reason;
        if (!agent->start({a.host}, port, a.deviceId, &reason)) {
            *why = std::string("snmpd on ") + a.host + ": " + reason;
            agents_.clear();
            // Taken lets the caller retry on another port; Failed ends the search.
            return agent->portTaken() ? PortStart::Taken : PortStart::Failed;
        }
        agents_.push_back(std::move(agent));
    }
    for (const std::string& host : silentHosts) {
        auto agent = std::make_unique<SnmpUdpAgent>();
        std::string reason;
        if (!agent->start(
                host, port, [](const SnmpRequest&) { return std::vector<std::string> {}; },
                &reason)) {
            *why = "silent agent on " + host + ": " + reason;
            // A silent agent that fails also tears down the snmpds already running on this port.
            const bool inUse = agent->addressInUse();
            agents_.clear();
            silent_.clear();
            return inUse ? PortStart::Taken : PortStart::Failed;
        }
        silent_.emplace_back(host, std::move(agent));
    }
    return PortStart::Started;
}

bool PrinterPeers::start(const std::vector<PeerQueue>& queues, const std::vector<PeerAgent>& agents,
                         const std::vector<std::string>& silentHosts)
{
    // Every address that must have the port free.
    std::vector<std::string> hosts(silentHosts);
    for (const PeerAgent& a : agents)
        hosts.push_back(a.host);
    port_ = start_on_free_udp_port(
        hosts,
        [&](int port, std::string* why) { return startAgents(port, agents, silentHosts, why); },
        &error_);
    if (!port_)
        return false;
    // Set only once every agent has bound. If the scheduler fails later, port_ stays set, so
    // stop() still restores the default port.
    snmp_set_port(port_);
    cupsd_ = std::make_unique<CupsdFixture>();
    if (!cupsd_->start()) {
        error_ = cupsd_->lastError();
        return false;
    }
    for (const PeerQueue& q : queues) {
        // The first queue that fails ends start(); the peers already running stay up until stop().
        if (!cupsd_->addQueue(q.name, q.uri, q.model)) {
            error_ = cupsd_->lastError();
            return false;
        }
    }
    return true;
}

void PrinterPeers::stop()
{
    // Only resets the SNMP port when start() got as far as setting it.
    if (port_)
        snmp_set_port(0);
    port_ = 0;
    cupsd_.reset();
    agents_.clear();
    silent_.clear();
}

size_t PrinterPeers::silentRequests(const std::string& host) const
{
    for (const auto& [name, agent] : silent_)
        if (name == host)
            return agent->requests().size();
    // A host with no silent agent fails the running test and counts as zero requests.
    ADD_FAILURE() << "no silent agent on " << host;
    return 0;
}

}  // namespace lume_test
