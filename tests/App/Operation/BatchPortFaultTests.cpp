// A batch built by the program's own composition reaches the disk only through the calls the
// composition is given: failing any one of them, at any point of the batch, loses or overwrites
// nothing, leaves only journals that read back, and a batch that stopped without saying how far
// it got is what the next start lists.

#include "App/Operation/Runtime/AppOperationCompositionV1.h"

#include "App/Operation/Runtime/RelaunchRecoveryStartV1.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "RuntimeTestSupport.h"
#include "support/FakeFileSystemCalls.h"
#include "support/ManualMainExecutor.h"
#include "support/RealFileSystemFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using Infrastructure::Testing::FakeFileSystemCalls;
using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::readFile;
using Infrastructure::Testing::writeFile;

using Files = std::map<std::string, std::string>;

Files namesAndContentsIn(const std::string& folder) {
    Files out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name == "." || name == ".." || ::lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out[name] = readFile(folder + "/" + name).value_or("<unreadable>");
    }
    ::closedir(dir);
    return out;
}

struct PortFault {
    const char* name;
    const char* operation; // the call of the port failed at its k-th use during the batch
    int error;
    const char* itemCode;  // what an item whose own rename met the error reports; empty: none
};

class FailedCallOfABatch : public ::testing::TestWithParam<PortFault> {};

TEST_P(FailedCallOfABatch, LosesNothingAndWhatStoppedShortIsListedAtTheNextStart) {
    constexpr int kFiles = 5;
    bool failedAnItemsRename = false;
    bool listedAStoppedBatch = false;
    for (int k = 0;; ++k) {
        ASSERT_LT(k, 300) << "the batch still met a failed call";
        SCOPED_TRACE(std::string(GetParam().operation) + " failed at its use " + std::to_string(k));
        TemporaryFolder temp;
        const std::string work = temp / "work";
        makeFolder(work);
        Files before;
        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::fileRename;
        command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
        command.rulePipeline->baseName.edit = BatchRenameCore::NameEdit::insert("-x", BatchRenameCore::RulePosition::end());
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            before[name] = "content " + std::to_string(i);
            writeFile(work + "/" + name, before[name]);
            command.sources.push_back({name, work + "/" + name, false});
        }

        FakeFileSystemCalls calls;
        AppOperationCompositionOptionsV1 options;
        options.dataDirectory = temp / "data";
        options.mainExecutor = std::make_shared<Fakes::ManualMainExecutor>();
        options.wallClockMilliseconds = [] { return std::int64_t{1'700'000'000'000}; };
        options.calls = &calls;
        std::optional<AppOperationCompositionV1> composition(AppOperationCompositionV1::make(options));
        const AppOperationPreviewProjectionV1 projection = composition->runtime()->preview(command);
        // Counted from the start of the batch: the preview's own calls never fail.
        calls.failOccurrence(GetParam().operation, k, GetParam().error);
        std::optional<ResultEnvelopeV1> result;
        try {
            result = RuntimeTesting::executePreviewed(*composition->runtime(), projection);
        } catch (const std::exception&) {
            // The batch stopped without a result.
        }
        const bool failedOne = calls.failures() > 0;
        composition.reset();

        // Every content is still there once, under its old name or its new one.
        const Files after = namesAndContentsIn(work);
        std::multiset<std::string> contentsBefore, contentsAfter;
        for (const auto& [name, content] : before) contentsBefore.insert(content);
        for (const auto& [name, content] : after) contentsAfter.insert(content);
        ASSERT_EQ(contentsAfter, contentsBefore);
        std::set<std::string> renamed;
        for (const auto& [name, content] : before) {
            const std::string renamedName = name.substr(0, name.size() - 4) + "-x.txt";
            const bool atOld = after.contains(name) && after.at(name) == content;
            const bool atNew = after.contains(renamedName) && after.at(renamedName) == content;
            ASSERT_TRUE(atOld != atNew) << name;
            if (atNew) renamed.insert(name);
        }

        // Every journal left reads back whole (its chain and replay verified).
        Infrastructure::FoundationOperationJournalStoreV1 journals(temp / "data/OperationJournals",
                                                                   Infrastructure::LinuxFileSystemCalls::shared());
        for (const auto& entry : journals.journalsNewestFirst())
            EXPECT_TRUE(entry.loaded()) << entry.fileName << ": " << entry.failureCode;

        // The next start, on the real calls.
        options.calls = nullptr;
        const RelaunchRecoveryFindingsV1 findings = AppOperationCompositionV1::make(options).inspectAtStart();
        EXPECT_FALSE(findings.problem.has_value()) << *findings.problem;
        const bool listed = std::any_of(findings.batches.begin(), findings.batches.end(), [&](const UnfinishedBatchV1& batch) {
            return batch.requestID == projection.request.requestID();
        });

        // What the user is told matches the disk: either the batch's result names every item's
        // end, or the next start lists the batch. A renamed file never goes unmentioned.
        bool resultMatchesDisk = result.has_value();
        if (result) {
            for (const auto& item : result->items()) {
                const bool committed = item.state() == ResultItemStateV1::committed;
                if (committed != renamed.contains(item.itemID())) resultMatchesDisk = false;
            }
        }
        EXPECT_TRUE(resultMatchesDisk || listed || renamed.empty())
            << renamed.size() << " files renamed, the result " << (result ? "differs from the disk" : "missing")
            << " and the next start lists nothing";
        if (result && resultMatchesDisk && renamed.size() == static_cast<std::size_t>(kFiles - 1)) {
            // One item failed with its rename's error and the batch went on with the next ones (a
            // failure of something every item needs would have stopped it there).
            const auto& items = result->items();
            for (std::size_t i = 0; i + 1 < items.size(); ++i)
                if (items[i].state() != ResultItemStateV1::committed && items[i].errorCode() == std::string(GetParam().itemCode))
                    failedAnItemsRename = true;
        }
        if (listed && !renamed.empty()) listedAStoppedBatch = true;

        if (!failedOne) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);
            EXPECT_EQ(renamed.size(), static_cast<std::size_t>(kFiles));
            break;
        }
    }
    if (std::string(GetParam().operation) == "renameAt2") {
        // The items' own renames went through the calls: failing one of them failed that item alone.
        EXPECT_TRUE(failedAnItemsRename) << "no item's rename reached the composition's calls";
    } else {
        // The journal's own writes went through the calls: failing one after a file was renamed
        // stopped the batch, and the next start offered what it left.
        EXPECT_TRUE(listedAStoppedBatch) << "no journal write of a running batch reached the composition's calls";
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedCallOfABatch,
                         ::testing::Values(PortFault{"Rename", "renameAt2", EIO, "rename-io-failure"},
                                           PortFault{"RenameOnAFullDisk", "renameAt2", ENOSPC, "disk-full"},
                                           PortFault{"JournalSync", "syncData", EIO, ""},
                                           PortFault{"JournalWriteOnAFullDisk", "writeAt", ENOSPC, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
