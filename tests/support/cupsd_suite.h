// A test suite with a private scheduler of its own: started before the
// suite's first test, stopped after its last. Suite is the deriving class,
// so that every suite has its own scheduler pointer.
//
//   class Queues : public lume_test::CupsdSuite<Queues> {
//   protected:
//       static void SetUpTestSuite() { startWithQueues(queues); }
//   };
#pragma once

#include "tests/support/cupsd_fixture.h"

#include <gtest/gtest.h>

namespace lume_test {

template <class Suite> class CupsdSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cupsd = new CupsdFixture;
        ASSERT_TRUE(cupsd->start()) << cupsd->lastError();
    }
    // Starts the scheduler and adds every queue of the table.
    static void startWithQueues(const QueueTable& queues)
    {
        CupsdSuite::SetUpTestSuite();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(cupsd->addQueues(queues)) << cupsd->lastError();
    }
    static void TearDownTestSuite()
    {
        delete cupsd;
        cupsd = nullptr;
    }

    static inline CupsdFixture* cupsd = nullptr;
};

}  // namespace lume_test
