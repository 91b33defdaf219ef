// A test suite with a private scheduler of its own: started before the
// suite's first test, stopped after its last. Suite is the deriving class,
// so that every suite has its own scheduler pointer.
//
//   class Queues : public lume_test::CupsdSuite<Queues> {
//   protected:
//       static void SetUpTestSuite() {
//           CupsdSuite::SetUpTestSuite();
//           if (HasFatalFailure()) return;
//           ASSERT_TRUE(cupsd->addQueue(...)) << cupsd->lastError();
//       }
//   };
#pragma once

#include "tests/support/cupsd_fixture.h"

#include <gtest/gtest.h>

namespace lume_test {

template <class Suite>
class CupsdSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cupsd = new CupsdFixture;
        ASSERT_TRUE(cupsd->start()) << cupsd->lastError();
    }
    static void TearDownTestSuite()
    {
        delete cupsd;
        cupsd = nullptr;
    }

    static inline CupsdFixture* cupsd = nullptr;
};

}  // namespace lume_test
