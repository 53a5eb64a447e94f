// The main of every test program: runs the tests, then names each test that did not run and why.
// A program whose tests passed but some were skipped exits with kSkippedExitCode, so CTest lists it
// under the tests that did not run; on the full run a skipped test is a failure.

#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The reason a skipped test gave, from its skip record.
std::string skipReason(const testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.skipped()) return part.message();
    }
    return "(no reason given)";
}

int listSkippedTests() {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    int skipped = 0;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            if (!test.should_run() || !test.result()->Skipped()) continue;
            if (skipped++ == 0) std::printf("\nTests that did not run on this machine:\n");
            std::printf("  [ NOT RUN  ] %s.%s: %s\n", suite.name(), test.name(), skipReason(*test.result()).c_str());
        }
    }
    std::fflush(stdout);
    return skipped;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const int skipped = listSkippedTests();
    if (result != 0 || skipped == 0) return result;
    if (LQBatchRename::TestSupport::fullRunRequired()) {
        std::printf("%d test(s) skipped on the full run (CI): every test must run here.\n", skipped);
        return 1;
    }
    std::printf("%d test(s) did not run; as root with everything ./test.sh installs, all of them run.\n", skipped);
    return LQBatchRename::TestSupport::kSkippedExitCode;
}
