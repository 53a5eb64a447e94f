// Fault loops over a folder batch with a swap and three levels of nesting: the N-th call of one
// port fails (or every call from the N-th on), for N = 0, 1, 2, … until a run no longer meets the
// failure. After every run no folder is lost, duplicated or overwritten, every folder is at its
// old name, its new name or a staging name its journal owns, the result agrees with the disk,
// and the durable journal verifies.

#include "Infrastructure/FileSystem/FolderRenameExecutor.h"

#include "tests/Infrastructure/FileSystem/FolderRenameHarness.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::Fakes::StoreFailure;
using Testing::FolderRenameHarness;

enum class FolderRenameFaultLoopPort { fileSystemCalls, identityReader, journalStore };

struct FolderRenameFaultLoopFaultCase {
    const char* name;
    FolderRenameFaultLoopPort port;
    bool fromThenOn; // every call from the N-th on fails, not only the N-th
    int error;
};

std::vector<FolderRenameIntent> makeBatch(FolderRenameHarness& h) {
    for (const char* name : {"A", "B", "A/C", "A/C/E"}) h.folder(name);
    h.outsider("Z");
    h.outsider("Q");
    return {h.intent("e", "A/C/E", "F", "c"), h.intent("a", "A", "B"), h.intent("b", "B", "A"),
            h.intent("c", "A/C", "D", "a")};
}

// Arms the failure; answers a check of whether the run met it.
std::function<bool()> arm(FolderRenameHarness& h, const FolderRenameFaultLoopFaultCase& c, int n) {
    constexpr int kEnough = 400;
    switch (c.port) {
    case FolderRenameFaultLoopPort::fileSystemCalls:
        for (int i = n; i < (c.fromThenOn ? n + kEnough : n + 1); ++i) h.calls().failAt(i, c.error);
        return [&h, n] { return h.calls().calls() > n; };
    case FolderRenameFaultLoopPort::identityReader:
        for (int i = n; i < (c.fromThenOn ? n + kEnough : n + 1); ++i) h.reader().failAt(i, c.error);
        return [&h, n] { return h.reader().calls() > n; };
    case FolderRenameFaultLoopPort::journalStore:
        for (int i = n; i < (c.fromThenOn ? n + kEnough : n + 1); ++i) h.store().failAt(i, StoreFailure(c.error));
        return [&h, n] { return static_cast<int>(h.store().callCount()) > n; };
    }
    return [] { return false; };
}

class FolderRenameFaultLoop : public ::testing::TestWithParam<FolderRenameFaultLoopFaultCase> {};

TEST_P(FolderRenameFaultLoop, NoFolderIsLostOrOverwrittenWhereverTheFailureStrikes) {
    const FolderRenameFaultLoopFaultCase& c = GetParam();
    int n = 0;
    for (; n < 300; ++n) {
        FolderRenameHarness h;
        const std::vector<FolderRenameIntent> intents = makeBatch(h);
        const std::function<bool()> met = arm(h, c, n);
        const FolderRenameBatchResult result = h.run(intents);
        h.expectInvariants("failing call " + std::to_string(n));
        if (::testing::Test::HasFailure()) return;
        if (!met()) {
            // The run never reached the failing call: it is the batch as it goes without faults.
            EXPECT_EQ(result.state, FolderRenameBatchState::succeeded);
            EXPECT_EQ(Testing::readFile(h.path("B/D/F/.marker")), "A/C/E");
            EXPECT_EQ(Testing::readFile(h.path("A/.marker")), "B");
            break;
        }
    }
    EXPECT_LT(n, 300) << "the loop never reached a run without the failure";
    EXPECT_GT(n, 10) << "the batch made suspiciously few calls";
}

INSTANTIATE_TEST_SUITE_P(Table, FolderRenameFaultLoop,
                         ::testing::Values(FolderRenameFaultLoopFaultCase{"FileSystemCall", FolderRenameFaultLoopPort::fileSystemCalls, false, EIO},
                                           FolderRenameFaultLoopFaultCase{"FileSystemCallNoSpace", FolderRenameFaultLoopPort::fileSystemCalls, false, ENOSPC},
                                           FolderRenameFaultLoopFaultCase{"FileSystemGoneFromThenOn", FolderRenameFaultLoopPort::fileSystemCalls, true, EIO},
                                           FolderRenameFaultLoopFaultCase{"IdentityRead", FolderRenameFaultLoopPort::identityReader, false, EIO},
                                           FolderRenameFaultLoopFaultCase{"IdentityReadsFromThenOn", FolderRenameFaultLoopPort::identityReader, true, EACCES},
                                           FolderRenameFaultLoopFaultCase{"JournalStore", FolderRenameFaultLoopPort::journalStore, false, 1},
                                           FolderRenameFaultLoopFaultCase{"JournalStoreFromThenOn", FolderRenameFaultLoopPort::journalStore, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename::Infrastructure
