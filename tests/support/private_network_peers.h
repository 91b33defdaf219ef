// A test suite in the private network (private_network.h) with real
// printer peers (printer_peers.h), started once for the suite, and a name
// server that never answers, started for each test. `Base` is the suite's
// own fixture, set up after the checks:
//
//   class MySuite : public lume_test::PrivateNetworkPeers<> {
//   protected:
//       static void SetUpTestSuite() { startPeers({{"q", "socket://p.lume.test", "..."}}); }
//   };
#pragma once

#include "tests/support/name_server.h"
#include "tests/support/printer_peers.h"
#include "tests/support/private_network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lume_test {

template <class Base = ::testing::Test>
class PrivateNetworkPeers : public Base {
protected:
    // Starts the peers once the private network is entered; a failure is
    // reported by each test's SetUp.
    static void startPeers(const std::vector<PeerQueue>& queues,
                           const std::vector<PeerAgent>& agents = {},
                           const std::vector<std::string>& silentHosts = {})
    {
        if (!inPrivateNetwork(nullptr))
            return;
        peers = new PrinterPeers;
        if (!peers->start(queues, agents, silentHosts))
            peersError = peers->lastError();
    }
    static void TearDownTestSuite()
    {
        delete peers;
        peers = nullptr;
    }

    void SetUp() override
    {
        std::string why;
        if (!inPrivateNetwork(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(peersError.empty()) << peersError;
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        ASSERT_TRUE(nameServer.start(&why)) << why;
    }

    static inline PrinterPeers* peers = nullptr;
    static inline std::string peersError;
    SilentNameServer nameServer;
};

}  // namespace lume_test
