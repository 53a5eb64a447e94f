/*
 * Drives a journal session through the actor into a store on a real temporary folder, then
 * compares three views of the journal: the session's, the one on disk and the actor's. A second
 * flush that the store refuses then shows that the actor's copy changes only when persisting
 * succeeds.
 */
#include "Infrastructure/Journal/JournalActor.h"
#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/TemporaryFolder.h"
#include "tests/Infrastructure/Operation/JournalStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace BatchRenameCore;
using namespace LQBatchRename::Infrastructure;
using namespace LQBatchRename::Infrastructure::Testing;

using LQBatchRename::TestSupport::TemporaryFolder;

namespace {

TEST(JournalActorOverTheStore, PersistsEveryStepThroughTheStore) {
    TemporaryFolder temporary;
    const std::string directory = temporary / "OperationJournals";
    auto store = std::make_shared<FoundationOperationJournalStoreV1>(directory, LinuxFileSystemCalls::shared());
    std::int64_t clock = 1'000;

    // The limit of 1 keeps this single finished journal in memory; with 0 it would be dropped on
    // finishing and the actor snapshots below would find nothing.
    auto actor = std::make_shared<JournalActor>(store, 1);
    auto session = beginStoreSession(actor);
    commitItems(*session, 0, 2, clock);
    session->finish(JournalTerminalStateV1::succeeded, ++clock);
    const OperationJournalV1 journal = session->snapshot();
    // A new store object on the same folder reads back what was written, so no state of the first
    // one can answer.
    EXPECT_EQ(FoundationOperationJournalStoreV1(directory, LinuxFileSystemCalls::shared()).loadJournal(journal.journalID),
              journal);
    EXPECT_EQ(actor->snapshot(journal.journalID), journal);

    // The store refuses a journal that does not extend the stored one; the actor keeps what it had.
    const OperationJournalV1 rewritten =
        OperationJournalV1::create(journal.journalID, kStoreRequestID, DigestV1(std::string(64, 'c')),
                                   OperationEntrypointV1::gui, 1'000, kStorePolicy);
    try {
        actor->flush(rewritten);
        // Reached only if flush returns normally, which would otherwise let the test pass without
        // any refusal.
        ADD_FAILURE() << "the store took a rewritten journal";
    } catch (const FoundationOperationJournalStoreErrorV1& error) {
        EXPECT_EQ(error.kind, FoundationOperationJournalStoreErrorV1::Case::nonAppendOnlyReplacement);
    }
    EXPECT_EQ(actor->snapshot(journal.journalID), journal);
}

} // namespace
