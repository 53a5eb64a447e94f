// The operation journal session as the file rename executor's staging journal: each of the three
// calls reaches the session with what it was given, and the session's answers and refusals come
// back unchanged.

#include "Infrastructure/FileSystem/Unreached/OperationJournalSessionFileRenameJournal.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "support/InMemoryJournalStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {
namespace {

using namespace BatchRenameCore;

// GoogleTest builds a new fixture for each test, so the store, session and journal ID are never
// shared between tests.
class OperationJournalSessionFileRenameJournalTest : public ::testing::Test {
protected:
    // Brings the session to the point where one staging artifact is active. The order matters: the
    // item is prepared, then cleared for side effects, and only then is staging registered through
    // the adapter. This leaves four events in the store, which the tests build on.
    void SetUp() override {
        session = OperationJournalSession::begin(journalID, UUID::random(), DigestV1(std::string(64, 'a')),
                                                 OperationEntrypointV1::gui, 1000,
                                                 JournalRetentionPolicyV1(86'400'000, 604'800'000), store);
        session->prepare({"item-1", "vol", "ino", "src", "tgt", "final"}, 1001);
        (void)session->authorizeSideEffect("item-1", 1002);
        // The adapter gets the same session the fixture keeps, so what goes in through one can be
        // observed through the other.
        journal = std::make_unique<OperationJournalSessionFileRenameJournal>(session);
        journal->fileRenameRegisterStaging(
            JournalOwnedArtifactV1::make(journalID, "staging-1", "photos/.s1", JournalArtifactKindV1::stagingFile,
                                         "owner-1", digest),
            1003);
    }
    // Reads the store and not the session, so it shows what was durably written, in order.
    std::vector<JournalEventKindV1> recordedKinds() const {
        std::vector<JournalEventKindV1> kinds;
        for (const JournalRecordV1& record : store->durableRecords()) kinds.push_back(record.event.kind);
        return kinds;
    }

    const UUID journalID = UUID::random();
    // Used both for registration and as evidence, so the content matches in every test and only
    // the owner can differ.
    const DigestV1 digest = DigestV1::sha256("content");
    std::shared_ptr<Fakes::InMemoryJournalStore> store = std::make_shared<Fakes::InMemoryJournalStore>();
    std::shared_ptr<OperationJournalSession> session;
    std::unique_ptr<OperationJournalSessionFileRenameJournal> journal;
};

TEST_F(OperationJournalSessionFileRenameJournalTest, RegistersAuthorizesAndRecordsTheReclaimDurably) {
    EXPECT_EQ(session->projectedState().activeArtifacts.size(), 1u);
    // Evidence repeats the registered owner and digest. Authorizing writes no event of its own: in
    // the list below, artifactReclaimed directly follows artifactRegistered.
    const auto authorization = journal->fileRenameAuthorizeStagingReclaim(
        "staging-1", JournalArtifactEvidenceV1{.currentIdentity = "owner-1", .currentContentDigest = digest});
    journal->fileRenameRecordStagingReclaimed(authorization, 1004);

    EXPECT_EQ(recordedKinds(), (std::vector<JournalEventKindV1>{
                                   JournalEventKindV1::journalCreated, JournalEventKindV1::itemPrepared,
                                   JournalEventKindV1::itemExecuting, JournalEventKindV1::artifactRegistered,
                                   JournalEventKindV1::artifactReclaimed}));
    EXPECT_TRUE(session->projectedState().activeArtifacts.empty());
    EXPECT_NO_THROW(session->snapshot().verify());
}

TEST_F(OperationJournalSessionFileRenameJournalTest, EvidenceThatDoesNotMatchIsRefusedAsTheSessionRefusesIt) {
    // Only the owner differs from the registration, so the refusal can't come from the content.
    const JournalArtifactEvidenceV1 otherOwner{.currentIdentity = "owner-2", .currentContentDigest = digest};
    // The session is asked directly first, and its message becomes the yardstick for the adapter.
    // An empty string afterwards means it did not refuse, and there would be nothing to compare.
    std::string sessionRefusal;
    try {
        (void)session->authorizeCleanup("staging-1", otherOwner);
    } catch (const OperationJournalError& error) {
        sessionRefusal = error.what();
    }
    ASSERT_FALSE(sessionRefusal.empty()) << "the session accepts evidence of another owner";
    try {
        (void)journal->fileRenameAuthorizeStagingReclaim("staging-1", otherOwner);
        FAIL() << "the journal accepted evidence of another owner";
    } catch (const OperationJournalError& error) {
        EXPECT_EQ(std::string(error.what()), sessionRefusal);
    }
    // A refusal must leave no trace: registration is still the last event and the artifact stays
    // active.
    EXPECT_EQ(recordedKinds().back(), JournalEventKindV1::artifactRegistered);
    EXPECT_EQ(session->projectedState().activeArtifacts.size(), 1u);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
