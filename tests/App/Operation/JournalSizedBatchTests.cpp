// A batch must fit in its journal before it starts: the journal store refuses a journal past its
// size limit record by record, which would stop a batch midway with files left unrenamed.

#include "App/Operation/Runtime/AppOperationCompositionV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/RelaunchRecoveryStartV1.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "RuntimeTestSupport.h"
#include "support/ManualMainExecutor.h"
#include "support/RealFileSystemFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace LQBatchRename {
namespace {

using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultItemStateV1;
using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::exists;
using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::writeFile;

// The store's limit for these tests: a few dozen items of a batch.
constexpr std::size_t kJournalLimit = 160 * 1024;

std::string photoName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%06d", i);
    return name;
}

struct SizedBatch {
    TemporaryFolder temp;
    std::string work = temp / "work";
    AppOperationCompositionOptionsV1 options;
    std::optional<AppOperationCompositionV1> composition;
    std::optional<AppOperationPreviewProjectionV1> projection;

    explicit SizedBatch(int files) {
        makeFolder(work);
        options.dataDirectory = temp / "data";
        options.mainExecutor = std::make_shared<Fakes::ManualMainExecutor>();
        options.wallClockMilliseconds = [] { return std::int64_t{1'700'000'000'000}; };
        options.maximumJournalBytes = kJournalLimit;
        composition.emplace(AppOperationCompositionV1::make(options));
        AppOperationPreviewCommandV1 command;
        command.family = AppOperationFamilyV1::fileRename;
        command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
        command.rulePipeline->baseName.edit = BatchRenameCore::NameEdit::insert("abc", BatchRenameCore::RulePosition::end());
        for (int i = 0; i < files; ++i) {
            const std::string name = photoName(i) + ".jpg";
            writeFile(work + "/" + name, name);
            command.sources.push_back({name, work + "/" + name, false});
        }
        projection.emplace(composition->runtime()->preview(command));
    }

    int renamed(int files) const {
        int count = 0;
        for (int i = 0; i < files; ++i) count += exists(work + "/" + photoName(i) + "abc.jpg") ? 1 : 0;
        return count;
    }

    // What the next start of the program offers.
    RelaunchRecoveryFindingsV1 nextStart() const { return AppOperationCompositionV1::make(options).inspectAtStart(); }
};

TEST(BatchSizedToItsJournal, ALargerBatchIsRefusedBeforeItStartsAndTheLargestThatFitsRunsToItsEnd) {
    // Far more than fits: refused before anything moves, naming how many items of this kind fit.
    constexpr int kTooMany = 400;
    std::size_t largest = 0;
    {
        SizedBatch batch(kTooMany);
        try {
            RuntimeTesting::executePreviewed(*batch.composition->runtime(), *batch.projection);
            FAIL() << "a batch whose journal cannot hold it started";
        } catch (const AppOperationRuntimeErrorV1& error) {
            ASSERT_EQ(error.kind, AppOperationRuntimeErrorV1::Case::batchTooLargeForJournal);
            ASSERT_TRUE(error.itemCount().has_value());
            largest = *error.itemCount();
            EXPECT_NE(error.errorDescription().find("最多 " + std::to_string(largest) + " 项"), std::string::npos)
                << error.errorDescription();
        }
        EXPECT_GT(largest, 10u);
        EXPECT_LT(largest, static_cast<std::size_t>(kTooMany));
        EXPECT_EQ(batch.renamed(kTooMany), 0);
        const RelaunchRecoveryFindingsV1 findings = batch.nextStart();
        EXPECT_TRUE(findings.batches.empty()) << "a refused batch is no unfinished batch";
    }

    // Exactly as many as it named: the batch runs to its end, every file renamed, and its journal
    // stays within the limit.
    {
        const int count = static_cast<int>(largest);
        SizedBatch batch(count);
        const auto result = RuntimeTesting::executePreviewed(*batch.composition->runtime(), *batch.projection);
        EXPECT_EQ(result.state(), ResultEnvelopeStateV1::succeeded);
        for (const auto& item : result.items()) EXPECT_EQ(item.state(), ResultItemStateV1::committed) << item.itemID();
        EXPECT_EQ(batch.renamed(count), count);
        EXPECT_TRUE(batch.nextStart().batches.empty());
        Infrastructure::FoundationOperationJournalStoreV1 journals(batch.temp / "data/OperationJournals",
                                                                   Infrastructure::LinuxFileSystemCalls::shared());
        const auto listed = journals.journalsNewestFirst();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed.front().loaded()) << listed.front().failureCode;
        EXPECT_LE(listed.front().encodedJournal.size(), kJournalLimit);
        // The sizing is an upper bound, but not one that refuses batches far smaller than fit.
        EXPECT_GE(listed.front().encodedJournal.size() * 2, kJournalLimit)
            << listed.front().encodedJournal.size() << " bytes for " << count << " items";
    }
}

} // namespace
} // namespace LQBatchRename
