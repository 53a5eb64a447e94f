// The executor's decisions, against fakes of its three ports: what each step's answer or error
// turns into, which ports are called in which order, and what the journal is told.

#include "Infrastructure/FileSystem/FileRenameExecutor.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the named namespace.
// Inside the unnamed one below it would not be found for this type.
void PrintTo(const FileRenameExecutionResult& result, std::ostream* out) { *out << result.description(); }

namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::JournalArtifactEvidenceV1;
using BatchRenameCore::JournalCleanupAuthorizationV1;
using BatchRenameCore::JournalOwnedArtifactV1;
using BatchRenameCore::JournalSideEffectAuthorizationV1;
using BatchRenameCore::OperationJournalError;
using BatchRenameCore::UUID;
using Effect = FileRenameEffectOutcome;
using Failure = FileRenameFailure;
using FileRenameExecutorMode = FileRenameTransferMode;
using Reason = FileRenameRecoveryReason;
using RC = FileRenameRecoveryReason::Case;
using Result = FileRenameExecutionResult;

StableIdentityToken fileRenameExecutorToken(const std::string& seed) { return StableIdentityToken::hashing(seed); }

// The one volume that the plan, the source, the staging and the final file share by default, so a
// volume check fails only in a case that sets another.
const StableIdentityToken kVolume = fileRenameExecutorToken("volume");
// Serves both as the content the plan expects and as the content the good snapshots report, so
// content checks pass until a case changes one side.
const DigestV1 kDigest = DigestV1::sha256("content");
const UUID kJournalID = *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// The seed decides the resource token, so two seeds give two different files on the same volume.
// The default volume is read at each call, which is why kVolume has to be defined above the
// constants built with this function.
StableFileIdentity fileIdentity(const std::string& seed, std::optional<StableIdentityToken> volume = kVolume) {
    StableFileIdentity identity;
    identity.volume = std::move(volume);
    identity.resource = fileRenameExecutorToken("resource-" + seed);
    identity.kind = FileObjectKind::file;
    return identity;
}

// Source and final identity differ on purpose: a committed result then shows whether its identity
// came from the plan or from what a port reported.
const StableFileIdentity kSourceIdentity = fileIdentity("source");
const StableFileIdentity kFinalIdentity = fileIdentity("final");

// Source, target and volume stay the same whatever the mode, so a test that compares modes changes
// nothing else. Pass false for withStaging in the modes that need no staging file, or to build a
// staged plan that lacks its descriptor.
FileRenameExecutionPlan makePlan(FileRenameExecutorMode mode, bool withStaging = true) {
    std::optional<FileRenameStagingDescriptor> staging;
    if (withStaging) staging = FileRenameStagingDescriptor{"staging-1", "photos/.s1", "/p/photos/.s1", "owner-1"};
    return FileRenameExecutionPlan{
        .itemID = "item-1",
        .requestID = std::nullopt,
        .source = AuthorizedFileResource{UUID::random(), "/p/photos/a.jpg", kSourceIdentity},
        .targetURL = "/p/photos/b.jpg",
        .expectedSourceIdentity = kSourceIdentity,
        .targetVolumeIdentity = kVolume,
        .expectedContentDigest = kDigest,
        .transferMode = mode,
        .staging = staging,
    };
}

// The item ID is what the executor compares with the plan, and the journal ID is what it copies
// into the registered artifact. No assertion here looks at the 3 or at the digest of repeated
// digits.
JournalSideEffectAuthorizationV1 authorizationFor(const std::string& itemID) {
    return JournalSideEffectAuthorizationV1{kJournalID, itemID, 3, DigestV1(std::string(64, 'c'))};
}

// The owner mark and digest repeat what makePlan() puts in the staging descriptor and the plan.
// Change them together, or every staged test stops at verification.
FileRenameArtifactSnapshot goodSnapshot(const StableFileIdentity& identity = kFinalIdentity) {
    return FileRenameArtifactSnapshot{"owner-1", kDigest, identity};
}

// Carries no error code that could be mapped to a particular failure, so what a test sees after it
// is the executor's fallback for an unknown exception. It is also distinct from
// OperationJournalError, which some steps let through.
struct PortFailure : std::runtime_error {
    PortFailure() : std::runtime_error("port failure") {}
};

// --- fakes -----------------------------------------------------------------------------------

class FakeMove final : public NoOverwriteFileSystemEffecting {
public:
    // A function rather than a value, so that a test can also make the move throw. It runs anew
    // for each call.
    std::function<NoOverwriteMoveOutcome()> answer = [] { return NoOverwriteMoveOutcome::moved(kFinalIdentity); };
    mutable std::vector<NoOverwriteMoveRequest> requests;

    NoOverwriteMoveOutcome move(const NoOverwriteMoveRequest& request) const override {
        // Recorded before the answer is computed, so a move that throws still leaves its request
        // behind.
        requests.push_back(request);
        return answer();
    }
};

// Answers each operation from a script (default: everything works) and logs every call by name.
class ScriptedStagingEffect final : public FileRenameStagingEffecting {
public:
    std::vector<std::string> log;
    std::set<std::string> throwing; // operations that throw instead of answering
    // One answer per step, so a case can refuse a single step while the others go on working.
    Effect created = Effect::succeeded, committed = Effect::succeeded, reclaimed = Effect::succeeded,
           removed = Effect::succeeded;
    // Has another identity than the final snapshot. A result of committed(kFinalIdentity) thus
    // proves that the identity was taken from the final file and not from the staging.
    std::optional<FileRenameArtifactSnapshot> staging = goodSnapshot(fileIdentity("staging"));
    // Empty means that nothing is found at the target. The word final is allowed as a member name
    // because it is special only in class heads and after member function declarators.
    std::optional<FileRenameArtifactSnapshot> final = goodSnapshot();
    std::optional<JournalCleanupAuthorizationV1> reclaimAuthorization;

    Effect createStaging(const FileRenameStagingRequest& request) override {
        lastOrigin = request.origin;
        return step("create", created);
    }
    std::optional<FileRenameArtifactSnapshot> inspectStaging(const FileRenameStagingRequest&) override {
        // The returned outcome is dropped: the call is there for the log entry and for the planned
        // throw.
        step("inspect-staging", Effect::succeeded);
        return staging;
    }
    Effect commitStagingNoOverwrite(const FileRenameStagingCommitRequest&) override { return step("commit", committed); }
    std::optional<FileRenameArtifactSnapshot> inspectFinal(const FileRenameStagingCommitRequest&) override {
        step("inspect-final", Effect::succeeded);
        return final;
    }
    Effect reclaimStaging(const FileRenameStagingRequest&, const JournalCleanupAuthorizationV1& authorization) override {
        // Kept before the step runs, so it can be inspected even when the reclaim throws or is
        // refused.
        reclaimAuthorization = authorization;
        return step("reclaim", reclaimed);
    }
    Effect removeSource(const FileRenameSourceRemovalRequest&) override { return step("remove-source", removed); }

    std::optional<FileRenameStagingOrigin> lastOrigin;

private:
    // Logs first and throws second, so the log shows attempts and not successes. A test that
    // expects a step to be absent from the log therefore knows that it was never tried.
    Effect step(const std::string& name, Effect answer) {
        log.push_back(name);
        if (throwing.count(name)) throw PortFailure();
        return answer;
    }
};

// Records what the executor asks of the journal; can refuse any of the three calls.
class RecordingJournal final : public FileRenameJournalManaging {
public:
    std::vector<std::string> log;
    // Takes the names that call() logs: "register", "authorize" and "record-reclaimed".
    std::set<std::string> refusing;
    std::optional<JournalOwnedArtifactV1> registered;
    std::optional<JournalArtifactEvidenceV1> evidence;

    void fileRenameRegisterStaging(const JournalOwnedArtifactV1& artifact, std::int64_t) override {
        call("register");
        // Set only once call() has let the registration through, so it stays empty after a
        // refusal.
        registered = artifact;
    }
    JournalCleanupAuthorizationV1 fileRenameAuthorizeStagingReclaim(const std::string& artifactID,
                                                                    const JournalArtifactEvidenceV1& seen) override {
        // Unlike the registration, the evidence is stored before the call can be refused.
        evidence = seen;
        call("authorize");
        // Echoes the artifact ID it was asked about. The other fields repeat the staging
        // descriptor of makePlan(), so the authorization fits the registered artifact.
        return JournalCleanupAuthorizationV1{kJournalID, artifactID, "photos/.s1",
                                             BatchRenameCore::JournalArtifactKindV1::stagingFile, "owner-1", kDigest,
                                             DigestV1(std::string(64, 'd'))};
    }
    void fileRenameRecordStagingReclaimed(const JournalCleanupAuthorizationV1&, std::int64_t) override {
        call("record-reclaimed");
    }

private:
    void call(const std::string& name) {
        log.push_back(name);
        // Throws the journal's own error type, so a test can tell a refusal that was passed on
        // from a PortFailure that was translated.
        if (refusing.count(name))
            throw OperationJournalError::withIdentifier(OperationJournalError::Case::artifactIdentityChanged, "staging-1");
    }
};

// Gives each test fresh fakes with everything working. The tests keep shared handles on the same
// objects the executor holds, and so can change the script before a run and read the logs
// afterwards.
struct ExecutorTest : ::testing::Test {
    std::shared_ptr<FakeMove> move = std::make_shared<FakeMove>();
    std::shared_ptr<ScriptedStagingEffect> effect = std::make_shared<ScriptedStagingEffect>();
    std::shared_ptr<RecordingJournal> journal = std::make_shared<RecordingJournal>();
    // Has to stay below the three ports: members are initialized in the order of their
    // declaration, and this one copies the pointers.
    FileRenameExecutor executor{move, effect, journal};

    // The default item ID is the one in makePlan(). Passing another makes the authorization belong
    // to a different item.
    Result execute(const FileRenameExecutionPlan& plan, const std::string& itemID = "item-1") {
        return executor.execute(plan, authorizationFor(itemID), 42);
    }
};

// --- no-op and the atomic move ---------------------------------------------------------------

TEST_F(ExecutorTest, AuthorizationForAnotherItemTouchesNoPortInAnyMode) {
    // Every mode gets a plan with staging, so a missing descriptor cannot be the reason for
    // stopping. Even noOp, which otherwise commits without asking the ports, is refused, so the
    // item check comes before the mode is acted on.
    for (const FileRenameExecutorMode mode : BatchRenameCore::allCases<FileRenameExecutorMode>()) {
        EXPECT_EQ(execute(makePlan(mode), "item-2"), Result::recoveryRequired(Reason::of(RC::authorizationItemMismatch)));
    }
    EXPECT_TRUE(move->requests.empty());
    EXPECT_TRUE(effect->log.empty());
    EXPECT_TRUE(journal->log.empty());
}

TEST_F(ExecutorTest, NoOpCommitsTheExpectedIdentityWithoutAnyPort) {
    // With no move and no inspection there is no newly observed identity, so the plan's expected
    // source identity is what comes back.
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::noOp, false)), Result::committed(kSourceIdentity));
    EXPECT_TRUE(move->requests.empty());
    EXPECT_TRUE(effect->log.empty());
}

TEST_F(ExecutorTest, AtomicMoveGetsTheWholePlan) {
    auto plan = makePlan(FileRenameExecutorMode::sameVolumeAtomic, false);
    // makePlan() leaves the request ID empty. Setting one makes the comparison below show that it
    // is really carried over.
    plan.requestID = UUID::random();
    EXPECT_EQ(execute(plan), Result::committed(kFinalIdentity));
    // Stops the test before the index below would read past the end of an empty vector.
    ASSERT_EQ(move->requests.size(), 1u);
    const NoOverwriteMoveRequest& request = move->requests[0];
    EXPECT_EQ(request.source.url, plan.source.url);
    EXPECT_EQ(request.targetURL, plan.targetURL);
    EXPECT_EQ(request.expectedSourceIdentity, plan.expectedSourceIdentity);
    EXPECT_EQ(request.requestID, plan.requestID);
    EXPECT_EQ(request.itemID, std::optional<std::string>("item-1"));
    EXPECT_EQ(request.operation, BatchRenameCore::RenameDiagnosticOperationV1::fileRename);
}

// One row of the translation table: what the move port answers and what the executor has to make
// of it.
struct MoveCase {
    // Becomes part of the test's name, so it must be unique in its table and made of letters and
    // digits.
    const char* name;
    NoOverwriteMoveOutcome outcome;
    Result expected;
};

// Prints the row's name in place of the raw bytes GoogleTest falls back to for a type it cannot
// format.
void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class AtomicMoveTranslation : public ::testing::TestWithParam<MoveCase> {};

TEST_P(AtomicMoveTranslation, TranslatesTheMoveOutcome) {
    auto move = std::make_shared<FakeMove>();
    // The row's outcome replaces the fake's default of a successful move. The staging and journal
    // fakes are passed only because the constructor needs all three ports.
    move->answer = [&] { return GetParam().outcome; };
    const FileRenameExecutor executor(move, std::make_shared<ScriptedStagingEffect>(), std::make_shared<RecordingJournal>());
    EXPECT_EQ(executor.execute(makePlan(FileRenameExecutorMode::sameVolumeAtomic, false), authorizationFor("item-1"), 1),
              GetParam().expected);
}

using MC = NoOverwriteMoveOutcome::Case;
// Failures known by text are mapped by their code, and an unknown code falls back to ioFailure. An
// identity problem found before the move is a plain failure, but the two post-move ones require
// recovery, because by then the file may already have its new name. Cross-volume and capability
// limits end in the same failure.
INSTANTIATE_TEST_SUITE_P(
    Table, AtomicMoveTranslation,
    ::testing::Values(
        MoveCase{"PathMissing", NoOverwriteMoveOutcome::operationFailed("rename-path-missing"), Result::failed(Failure::pathMissing)},
        MoveCase{"Busy", NoOverwriteMoveOutcome::operationFailed("rename-resource-busy"), Result::failed(Failure::resourceBusy)},
        MoveCase{"UnknownCode", NoOverwriteMoveOutcome::operationFailed("something-else"), Result::failed(Failure::ioFailure)},
        MoveCase{"NotUTF8", NoOverwriteMoveOutcome::operationFailed("name-not-valid-utf8"), Result::failed(Failure::nameNotValidUTF8)},
        MoveCase{"Occupied", NoOverwriteMoveOutcome::failure(MC::targetOccupied), Result::failed(Failure::targetOccupied)},
        MoveCase{"SourceChanged", NoOverwriteMoveOutcome::failure(MC::sourceIdentityChanged), Result::failed(Failure::sourceIdentityChanged)},
        MoveCase{"SourceUnverifiable", NoOverwriteMoveOutcome::failure(MC::sourceIdentityUnverifiable), Result::failed(Failure::sourceIdentityUnverifiable)},
        MoveCase{"PostChanged", NoOverwriteMoveOutcome::failure(MC::postIdentityChanged), Result::recoveryRequired(Reason::of(RC::finalIdentityChanged))},
        MoveCase{"PostUnverifiable", NoOverwriteMoveOutcome::failure(MC::postIdentityUnverifiable), Result::recoveryRequired(Reason::of(RC::finalIdentityChanged))},
        MoveCase{"Permission", NoOverwriteMoveOutcome::failure(MC::permissionDenied), Result::failed(Failure::permissionDenied)},
        MoveCase{"Locked", NoOverwriteMoveOutcome::failure(MC::sourceLocked), Result::failed(Failure::sourceLocked)},
        MoveCase{"ReadOnly", NoOverwriteMoveOutcome::failure(MC::readOnlyVolume), Result::failed(Failure::readOnlyVolume)},
        MoveCase{"DiskFull", NoOverwriteMoveOutcome::failure(MC::diskFull), Result::failed(Failure::diskFull)},
        MoveCase{"CrossVolume", NoOverwriteMoveOutcome::failure(MC::crossVolumeUnsupported), Result::failed(Failure::capabilityLimited)},
        MoveCase{"Capability", NoOverwriteMoveOutcome::failure(MC::capabilityLimited), Result::failed(Failure::capabilityLimited)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExecutorTest, AMoveThatThrowsIsUncertainNeverAFailure) {
    // An exception does not tell whether the rename took place before it was thrown. A plain
    // failure would claim that nothing happened, so the result has to be recovery-required.
    move->answer = []() -> NoOverwriteMoveOutcome { throw PortFailure(); };
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::sameVolumeAtomic, false)),
              Result::recoveryRequired(Reason::commitUncertain(Failure::capabilityLimited)));
}

TEST_F(ExecutorTest, PathsThatAreNotUTF8AreRefusedBeforeAnyPort) {
    auto atomic = makePlan(FileRenameExecutorMode::sameVolumeAtomic, false);
    // The byte 0xE9 opens a three-byte sequence in UTF-8, and the dot after it cannot continue
    // one. The dot also ends the hex escape, which would swallow a following hex digit.
    atomic.targetURL = "/p/photos/caf\xe9.jpg";
    EXPECT_EQ(execute(atomic), Result::failed(Failure::nameNotValidUTF8));
    auto staged = makePlan(FileRenameExecutorMode::sameVolumeStaged);
    // The target is valid this time and only the staging path is broken, since 0xFF occurs nowhere
    // in UTF-8. This shows that the staging path is checked as well, and before it is registered.
    staged.staging->url = "/p/photos/.s\xff";
    EXPECT_EQ(execute(staged), Result::failed(Failure::nameNotValidUTF8));
    EXPECT_TRUE(move->requests.empty());
    EXPECT_TRUE(journal->log.empty());
    EXPECT_TRUE(effect->log.empty());
}

// --- staged modes ----------------------------------------------------------------------------

TEST_F(ExecutorTest, StagedRenameRegistersBeforeCreatingAndAuthorizesBeforeCommitting) {
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::sameVolumeStaged)), Result::committed(kFinalIdentity));
    // The staging is inspected twice before the commit. Effect and journal keep separate logs, so
    // the order between the two is pinned down by the refusal tests: without a registration
    // nothing is created, and without an authorization nothing is committed.
    EXPECT_EQ(effect->log, (std::vector<std::string>{"create", "inspect-staging", "inspect-staging", "commit",
                                                     "inspect-final", "reclaim"}));
    EXPECT_EQ(journal->log, (std::vector<std::string>{"register", "authorize", "record-reclaimed"}));
    // On one volume the staging file is the source itself, moved aside. That is why this mode's
    // log has no "remove-source" step.
    EXPECT_EQ(effect->lastOrigin, FileRenameStagingOrigin::atomicMove);
    ASSERT_TRUE(journal->registered);
    EXPECT_EQ(*journal->registered,
              JournalOwnedArtifactV1::make(kJournalID, "staging-1", "photos/.s1",
                                           BatchRenameCore::JournalArtifactKindV1::stagingFile, "owner-1", kDigest));
    // The evidence is the staging snapshot's mark and digest, without directory emptiness.
    EXPECT_EQ(journal->evidence, (JournalArtifactEvidenceV1{"owner-1", kDigest, std::nullopt}));
    // The effect must be handed the authorization the journal gave out, not reclaim on its own
    // account.
    ASSERT_TRUE(effect->reclaimAuthorization);
    EXPECT_EQ(effect->reclaimAuthorization->artifactID, "staging-1");
}

TEST_F(ExecutorTest, CrossVolumeCopiesAndRemovesTheSourceLast) {
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::crossVolumeCopyVerifyCommit)), Result::committed(kFinalIdentity));
    // Here the staging is a second file, so the source still exists after the commit and needs a
    // removal of its own.
    EXPECT_EQ(effect->lastOrigin, FileRenameStagingOrigin::copy);
    ASSERT_FALSE(effect->log.empty());
    // Removing the source earlier would leave only the copy while its commit or cleanup could
    // still fail.
    EXPECT_EQ(effect->log.back(), "remove-source");
    EXPECT_EQ(journal->log.back(), "record-reclaimed");
}

TEST_F(ExecutorTest, StagedPlanWithoutDescriptorRegistersNothing) {
    // Reported as a registration mismatch and not as an exception, although nothing has been
    // touched yet.
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::sameVolumeStaged, false)), Result::recoveryRequired(Reason::of(RC::registrationMismatch)));
    EXPECT_TRUE(journal->log.empty());
    EXPECT_TRUE(effect->log.empty());
}

TEST_F(ExecutorTest, UnacceptableStagingIdentifiersFailAtTheArtifactBeforeAnything) {
    auto plan = makePlan(FileRenameExecutorMode::sameVolumeStaged);
    // The journal fake logs before it throws, so the empty log below shows that this error arises
    // while the artifact is built, before the journal is asked.
    plan.staging->artifactID = "has space";
    EXPECT_THROW(execute(plan), OperationJournalError);
    EXPECT_TRUE(journal->log.empty());
    EXPECT_TRUE(effect->log.empty());
}

TEST_F(ExecutorTest, ARefusedRegistrationPassesOnAndNothingIsCreated) {
    // The refusal reaches the caller unchanged. Creating the staging anyway would leave a file
    // that no journal entry accounts for.
    journal->refusing = {"register"};
    EXPECT_THROW(execute(makePlan(FileRenameExecutorMode::sameVolumeStaged)), OperationJournalError);
    EXPECT_TRUE(effect->log.empty());
}

struct StagingCase {
    const char* name;
    // Changes the otherwise working script before the executor runs, so each row differs from the
    // successful run in just this one respect.
    std::function<void(ScriptedStagingEffect&)> arrange;
    Result expected;
};

void PrintTo(const StagingCase& c, std::ostream* out) { *out << c.name; }

class StagingVerification : public ::testing::TestWithParam<StagingCase> {};

// Each row fails while the staging is created or verified. The executor then has to leave the
// journal entry in place, since recovery works from it.
TEST_P(StagingVerification, StopsBeforeTheCommitAndKeepsTheRegistration) {
    auto effect = std::make_shared<ScriptedStagingEffect>();
    auto journal = std::make_shared<RecordingJournal>();
    GetParam().arrange(*effect);
    const FileRenameExecutor executor(std::make_shared<FakeMove>(), effect, journal);
    EXPECT_EQ(executor.execute(makePlan(FileRenameExecutorMode::sameVolumeStaged), authorizationFor("item-1"), 1), GetParam().expected);
    // Just the registration: no reclaim was authorized and none recorded.
    EXPECT_EQ(journal->log, std::vector<std::string>{"register"});
    EXPECT_EQ(std::count(effect->log.begin(), effect->log.end(), "commit"), 0);
}

// A creation that fails counts as uncertain and carries the effect's failure, or ioFailure if it
// threw, because something may have been left on disk. The inspection rows tell a missing file
// from one with a foreign mark, other content or another volume. An inspection that throws is
// treated as a changed identity, not as a missing file.
INSTANTIATE_TEST_SUITE_P(
    Table, StagingVerification,
    ::testing::Values(
        StagingCase{"CreationDiskFull", [](auto& e) { e.created = Effect::diskFull; },
                    Result::recoveryRequired(Reason::stagingCreationUncertain(Failure::diskFull))},
        StagingCase{"CreationThrows", [](auto& e) { e.throwing = {"create"}; },
                    Result::recoveryRequired(Reason::stagingCreationUncertain(Failure::ioFailure))},
        StagingCase{"Missing", [](auto& e) { e.staging.reset(); }, Result::recoveryRequired(Reason::of(RC::registeredStagingMissing))},
        StagingCase{"InspectionThrows", [](auto& e) { e.throwing = {"inspect-staging"}; },
                    Result::recoveryRequired(Reason::of(RC::stagingIdentityChanged))},
        StagingCase{"ForeignMark", [](auto& e) { e.staging->ownershipIdentity = "someone-else"; },
                    Result::recoveryRequired(Reason::of(RC::stagingIdentityChanged))},
        StagingCase{"OtherContent", [](auto& e) { e.staging->contentDigest = DigestV1::sha256("other"); },
                    Result::recoveryRequired(Reason::of(RC::stagingContentChanged))},
        StagingCase{"OtherVolume", [](auto& e) { e.staging->fileIdentity = fileIdentity("s", fileRenameExecutorToken("elsewhere")); },
                    Result::recoveryRequired(Reason::of(RC::stagingVolumeChanged))},
        StagingCase{"NoResourceEvidence",
                    [](auto& e) {
                        // The volume still matches, but without resource and document nothing
                        // identifies the file itself. The executor does not accept the volume
                        // alone and answers with the volume reason.
                        e.staging->fileIdentity.resource.reset();
                        e.staging->fileIdentity.document.reset();
                    },
                    Result::recoveryRequired(Reason::of(RC::stagingVolumeChanged))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExecutorTest, ARefusedReclaimAuthorizationFailsBeforeTheCommit) {
    // Compare ReclaimRecordRefused further down: before the commit a journal error is passed on,
    // after it the error becomes a recovery reason.
    journal->refusing = {"authorize"};
    EXPECT_THROW(execute(makePlan(FileRenameExecutorMode::crossVolumeCopyVerifyCommit)), OperationJournalError);
    EXPECT_EQ(std::count(effect->log.begin(), effect->log.end(), "commit"), 0);
}

TEST_F(ExecutorTest, CrossVolumeCommitRefusedReclaimsTheCopyAndFailsCleanly) {
    effect->committed = Effect::targetOccupied;
    // Nothing is found at the target, which confirms the refusal. The default snapshot would make
    // the executor believe that the commit had landed.
    effect->final.reset();
    // The source was only copied and is still in place, so once the copy is reclaimed everything
    // is as before and a plain failure is correct.
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::crossVolumeCopyVerifyCommit)), Result::failed(Failure::targetOccupied));
    EXPECT_EQ(journal->log, (std::vector<std::string>{"register", "authorize", "record-reclaimed"}));
    EXPECT_EQ(std::count(effect->log.begin(), effect->log.end(), "remove-source"), 0);

    // When the copy cannot be given back, the registration stays for recovery.
    auto keep = std::make_shared<ScriptedStagingEffect>();
    keep->committed = Effect::targetOccupied;
    keep->final.reset();
    // The commit is refused as above, but now the cleanup fails too, and the reclaim's own failure
    // is the one reported, not targetOccupied.
    keep->reclaimed = Effect::permissionDenied;
    auto keepJournal = std::make_shared<RecordingJournal>();
    EXPECT_EQ(FileRenameExecutor(move, keep, keepJournal).execute(makePlan(FileRenameExecutorMode::crossVolumeCopyVerifyCommit), authorizationFor("item-1"), 1),
              Result::recoveryRequired(Reason::stagingReclaimFailed(Failure::permissionDenied)));
    // Without "record-reclaimed" the journal still lists the staging file.
    EXPECT_EQ(keepJournal->log, (std::vector<std::string>{"register", "authorize"}));
}

TEST_F(ExecutorTest, SameVolumeCommitRefusedLeavesTheSourceInStaging) {
    effect->committed = Effect::targetOccupied;
    effect->final.reset();
    // The same refusal as in the cross-volume test, with another result: the staging now holds the
    // moved source, the only copy there is. Reclaiming it would lose the file, so it stays
    // registered for recovery.
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::sameVolumeStaged)),
              Result::recoveryRequired(Reason::commitUncertain(Failure::targetOccupied)));
    EXPECT_EQ(std::count(effect->log.begin(), effect->log.end(), "reclaim"), 0);
    EXPECT_EQ(journal->log, (std::vector<std::string>{"register", "authorize"}));
}

TEST_F(ExecutorTest, ARefusedCommitBesideSomeoneElsesFileIsNotTakenForACommit) {
    // The occupant carries no mark of this rename: the target was taken, nothing landed.
    effect->committed = Effect::targetOccupied;
    // Mark, digest and resource are all foreign, while the volume is the expected one. A match on
    // the volume alone must therefore not pass for a commit.
    effect->final = FileRenameArtifactSnapshot{"", DigestV1::sha256("occupant"), fileIdentity("occupant")};
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::crossVolumeCopyVerifyCommit)), Result::failed(Failure::targetOccupied));
    EXPECT_EQ(journal->log.back(), "record-reclaimed");
    // Taking the occupant for the renamed file would delete the source and with it the user's
    // data.
    EXPECT_EQ(std::count(effect->log.begin(), effect->log.end(), "remove-source"), 0);

    auto same = std::make_shared<ScriptedStagingEffect>();
    same->committed = Effect::targetOccupied;
    // The same occupant in the other mode: the refusal is believed again, but as the source sits
    // in staging the result is recovery and not failure.
    same->final = effect->final;
    EXPECT_EQ(FileRenameExecutor(move, same, std::make_shared<RecordingJournal>())
                  .execute(makePlan(FileRenameExecutorMode::sameVolumeStaged), authorizationFor("item-1"), 1),
              Result::recoveryRequired(Reason::commitUncertain(Failure::targetOccupied)));
}

TEST_F(ExecutorTest, ACommitThatLandedDespiteItsAnswerIsCommitted) {
    // Mark, digest and volume match the plan, and these outweigh the reported error. The run then
    // continues as after a normal commit, including reclaim and source removal.
    effect->committed = Effect::permissionDenied; // the final file inspects valid all the same
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::crossVolumeCopyVerifyCommit)), Result::committed(kFinalIdentity));
    EXPECT_EQ(journal->log.back(), "record-reclaimed");
    EXPECT_EQ(effect->log.back(), "remove-source");

    auto thrown = std::make_shared<ScriptedStagingEffect>();
    // A commit that throws is judged in the same way, by inspecting the target.
    thrown->throwing = {"commit"};
    EXPECT_EQ(FileRenameExecutor(move, thrown, std::make_shared<RecordingJournal>())
                  .execute(makePlan(FileRenameExecutorMode::sameVolumeStaged), authorizationFor("item-1"), 1),
              Result::committed(kFinalIdentity));
}

TEST_F(ExecutorTest, AFinalFileThatIsNotProvenKeepsTheStagingRegistered) {
    // The opposite case: the commit reports success, but the content at the target is not what the
    // plan expects, so the success is not believed.
    effect->final->contentDigest = DigestV1::sha256("other");
    EXPECT_EQ(execute(makePlan(FileRenameExecutorMode::sameVolumeStaged)), Result::recoveryRequired(Reason::of(RC::finalContentChanged)));
    // Until the final file is proven, the staging may be the only good copy and must not be
    // cleaned up.
    EXPECT_EQ(std::count(effect->log.begin(), effect->log.end(), "reclaim"), 0);

    auto missing = std::make_shared<ScriptedStagingEffect>();
    // An empty target after a reported success is finalTargetMissing. After a refused commit the
    // same finding would only confirm the refusal.
    missing->final.reset();
    EXPECT_EQ(FileRenameExecutor(move, missing, std::make_shared<RecordingJournal>())
                  .execute(makePlan(FileRenameExecutorMode::sameVolumeStaged), authorizationFor("item-1"), 1),
              Result::recoveryRequired(Reason::of(RC::finalTargetMissing)));
}

// Once the commit may have landed, no error of a later step is reported as a failure (which the
// engine would offer to retry): each becomes recovery-required with its step's reason.
struct LandedCase {
    const char* name;
    FileRenameExecutorMode mode;
    // Takes the journal as well, unlike the staging table, because a refused journal record is one
    // of the cases.
    std::function<void(ScriptedStagingEffect&, RecordingJournal&)> arrange;
    Result expected;
};

void PrintTo(const LandedCase& c, std::ostream* out) { *out << c.name; }

class AfterTheCommitLanded : public ::testing::TestWithParam<LandedCase> {};

TEST_P(AfterTheCommitLanded, NothingIsReportedAsAFailure) {
    auto effect = std::make_shared<ScriptedStagingEffect>();
    auto journal = std::make_shared<RecordingJournal>();
    GetParam().arrange(*effect, *journal);
    const FileRenameExecutor executor(std::make_shared<FakeMove>(), effect, journal);
    // A placeholder that no row expects, so it cannot pass for a real answer. It is declared
    // outside the macro so that it can still be compared afterwards.
    Result result = Result::ignoredUnregisteredResidue();
    // Covers the journal's errors too, which do reach the caller when they occur before the
    // commit.
    ASSERT_NO_THROW(result = executor.execute(makePlan(GetParam().mode), authorizationFor("item-1"), 1));
    EXPECT_EQ(result, GetParam().expected);
}

// The reason names the step that went wrong and carries its failure, with ioFailure standing in
// for an exception. If commit and final inspection both throw, the commit's reason is kept, since
// nothing shows whether it landed. If only the inspection throws, the final identity counts as
// changed. A refused reclaim record is reported like a failed reclaim.
INSTANTIATE_TEST_SUITE_P(
    Table, AfterTheCommitLanded,
    ::testing::Values(
        LandedCase{"FinalInspectionThrows", FileRenameExecutorMode::sameVolumeStaged,
                   [](auto& e, auto&) { e.throwing = {"inspect-final"}; },
                   Result::recoveryRequired(Reason::of(RC::finalIdentityChanged))},
        LandedCase{"CommitAndInspectionThrow", FileRenameExecutorMode::crossVolumeCopyVerifyCommit,
                   [](auto& e, auto&) { e.throwing = {"commit", "inspect-final"}; },
                   Result::recoveryRequired(Reason::commitUncertain(Failure::ioFailure))},
        LandedCase{"ReclaimThrows", FileRenameExecutorMode::sameVolumeStaged, [](auto& e, auto&) { e.throwing = {"reclaim"}; },
                   Result::recoveryRequired(Reason::stagingReclaimFailed(Failure::ioFailure))},
        LandedCase{"ReclaimRefused", FileRenameExecutorMode::sameVolumeStaged, [](auto& e, auto&) { e.reclaimed = Effect::targetOccupied; },
                   Result::recoveryRequired(Reason::stagingReclaimFailed(Failure::targetOccupied))},
        LandedCase{"ReclaimRecordRefused", FileRenameExecutorMode::crossVolumeCopyVerifyCommit,
                   [](auto&, auto& j) { j.refusing = {"record-reclaimed"}; },
                   Result::recoveryRequired(Reason::stagingReclaimFailed(Failure::ioFailure))},
        LandedCase{"SourceRemovalThrows", FileRenameExecutorMode::crossVolumeCopyVerifyCommit,
                   [](auto& e, auto&) { e.throwing = {"remove-source"}; },
                   Result::recoveryRequired(Reason::sourceRemovalFailed(Failure::ioFailure))},
        LandedCase{"SourceChangedBeforeRemoval", FileRenameExecutorMode::crossVolumeCopyVerifyCommit,
                   [](auto& e, auto&) { e.removed = Effect::sourceIdentityChanged; },
                   Result::recoveryRequired(Reason::sourceRemovalFailed(Failure::sourceIdentityChanged))}),
    [](const auto& info) { return std::string(info.param.name); });

// --- recovery --------------------------------------------------------------------------------

TEST_F(ExecutorTest, RecoveryWithoutRegistrationLeavesResidueAlone) {
    // A file the journal does not list may belong to someone else, so it is not even inspected,
    // although the plan names its path.
    EXPECT_EQ(executor.recover(makePlan(FileRenameExecutorMode::sameVolumeStaged), std::nullopt, 1), Result::ignoredUnregisteredResidue());
    EXPECT_TRUE(effect->log.empty());
    EXPECT_TRUE(journal->log.empty());
}

TEST_F(ExecutorTest, RecoveryChecksTheRegistrationThenResumesAtTheStagingInspection) {
    const auto plan = makePlan(FileRenameExecutorMode::sameVolumeStaged);
    // Builds a registration that fits makePlan() except for the digest or owner passed in, so each
    // refusal below has a single cause.
    const auto registered = [&](std::optional<DigestV1> digest, std::string owner = "owner-1") {
        return JournalOwnedArtifactV1{kJournalID, "staging-1", "photos/.s1",
                                      BatchRenameCore::JournalArtifactKindV1::stagingFile, std::move(owner), digest};
    };
    // A registration without a digest is refused just like one that differs, as there would be
    // nothing to prove the staging's content with.
    EXPECT_EQ(executor.recover(plan, registered(std::nullopt), 1), Result::recoveryRequired(Reason::of(RC::registrationMismatch)));
    EXPECT_EQ(executor.recover(plan, registered(kDigest, "owner-2"), 1),
              Result::recoveryRequired(Reason::of(RC::registrationMismatch)));
    // Checked before the successful run below, which fills this log.
    EXPECT_TRUE(effect->log.empty());

    EXPECT_EQ(executor.recover(plan, registered(kDigest), 1), Result::committed(kFinalIdentity));
    // Recovery takes the staging as already created. Creating it again could fail or disturb the
    // file that is to be rescued.
    EXPECT_EQ(effect->log.front(), "inspect-staging");
    // There is no second "register", because the entry that was passed in already exists. The two
    // refused attempts above left nothing in this log either.
    EXPECT_EQ(journal->log, (std::vector<std::string>{"authorize", "record-reclaimed"}));
}

} // namespace
} // namespace LQBatchRename::Infrastructure
