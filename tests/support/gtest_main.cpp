// The main of every test program: runs the tests and ends with status 77
// when none failed but some were skipped, so ctest lists the program as
// skipped instead of passed (SKIP_RETURN_CODE in tests/CMakeLists.txt).
// A failure still ends with status 1.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.skipped_test_count() > 0)
        return 77;
    return result;
}
