// File renames on real files in a fresh temporary folder: every transfer mode the Linux layer
// runs, with the real no-overwrite move, the Linux staging effect and a real journal session.

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileRenameExecutor.h"
#include "Infrastructure/FileSystem/Unreached/FileRenamePlanner.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/Unreached/LinuxFileRenameStagingEffect.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Infrastructure/FileSystem/Unreached/OperationJournalSessionFileRenameJournal.h"
#include "Infrastructure/FileSystem/RenameFailureContextV1.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"
#include "support/FakeFileIdentityReader.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"
#include "support/InMemoryJournalStore.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {

// Runs file renames on real files through a journaled batch, then checks the folder, the ownership
// marks and the journal records. A test writes its files, has planFor build a plan that captures
// the source's identity and digest, and gives it to Batch::run, which prepares, authorises,
// executes and ends the item in the journal. Tests of clean-up and recovery stop after the staging
// step and call the executor or the staging effect directly, so they do the prepare and authorise
// steps themselves, in that order. The session, its in-memory store and a counting clock are
// shared by all items of one Batch. The fault loop at the end repeats whole batches, failing a
// later call each time, and applies one set of rules before and after recovery.
void PrintTo(const FileRenameExecutionResult& result, std::ostream* out);

namespace {

using namespace BatchRenameCore;
using FileRenameOnDiskMode = FileRenameTransferMode;
using Reason = FileRenameRecoveryReason;
using RC = FileRenameRecoveryReason::Case;
using Result = FileRenameExecutionResult;
using Testing::exists;
using Testing::readFile;
using Testing::TemporaryFolder;
using Testing::writeFile;

// Taken from the staging effect itself, so the tests look for, and forge, the same attribute name
// the effect uses.
constexpr const char* kMark = LinuxFileRenameStagingEffect::ownershipAttribute;

// lgetxattr reads a link's own attributes instead of following it. A missing file, a missing
// attribute and a value longer than 256 bytes all give nullopt, while an attribute that exists but
// is empty gives an empty string. The length comes from the call, since the value has no
// terminating null.
std::optional<std::string> attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

// Failure-context lines go nowhere while these tests run.
struct QuietFailureContext {
    // The initializer does the work: creating the struct installs the silent sink, and the sink
    // that was there before is kept for the destructor to put back.
    RenameFailureContextV1::Sink previous =
        RenameFailureContextV1::installSink([](std::string_view, std::string_view, const std::string&) {});
    ~QuietFailureContext() { RenameFailureContextV1::installSink(previous); }
};

// One journaled batch over real files: a journal session on an in-memory store, the real move,
// and the Linux staging effect over the given system calls.
class Batch {
public:
    // The calls parameter reaches the staging effect alone; the no-overwrite move is always built
    // on the shared real calls. The reader goes to both, so a failing reader can strike in either.
    // A test that injects failing system calls therefore exercises staging, not the move.
    explicit Batch(FileSystemCalling& calls = LinuxFileSystemCalls::shared(),
                   std::shared_ptr<const FileIdentityReading> reader = std::make_shared<LinuxFileIdentityReader>())
        : m_reader(std::move(reader)),
          m_effect(std::make_shared<LinuxFileRenameStagingEffect>(m_reader, calls)),
          m_executor(std::make_shared<LinuxNoOverwriteFileSystemEffect>(LinuxFileSystemCalls::shared(), m_reader, RenameDiagnosticsV1::disabled()),
                     m_effect, std::make_shared<OperationJournalSessionFileRenameJournal>(m_session)) {}

    std::shared_ptr<const FileIdentityReading> reader() const { return m_reader; }
    std::shared_ptr<OperationJournalSession> session() const { return m_session; }
    const Fakes::InMemoryJournalStore& store() const { return *m_store; }
    LinuxFileRenameStagingEffect& effect() { return *m_effect; }
    const FileRenameExecutor& executor() const { return m_executor; }
    // Increments before returning, so the first tick is 1001, one past the 1000 that is also
    // handed to begin, and no two steps of a batch share a time.
    std::int64_t tick() { return ++m_clock; }

    // Reads the identity at the moment of the call, so the resource is a snapshot: a file that
    // later takes over the same name no longer matches it. Each call also makes a new random ID,
    // even for the same path.
    AuthorizedFileResource open(const std::string& path) const {
        return AuthorizedFileResource{UUID::random(), path, m_reader->identity(path)};
    }
    // The folder must exist and its identity must carry a volume, because the optional is
    // dereferenced without a check.
    StableIdentityToken volumeOf(const std::string& folder) const { return *m_reader->identity(folder).volume; }

    // Prepared and authorised in the journal, executed, and ended as the engine would end it.
    Result run(const FileRenameExecutionPlan& plan) {
        // The strings are derived from the item ID so that items of one batch stay apart: item-2
        // gets src-item-2 and final-item-2. The same final string is given to markCommitted when
        // the item succeeds.
        m_session->prepare({plan.itemID, "vol", "ino-" + plan.itemID, "src-" + plan.itemID, "tgt-" + plan.itemID,
                            "final-" + plan.itemID},
                           tick());
        // Can be asked for only once the item is prepared, and the same authorization must then go
        // to both the executor and the call that ends the item.
        const JournalSideEffectAuthorizationV1 authorization = m_session->authorizeSideEffect(plan.itemID, tick());
        // Optional so that it can outlive the try block. The catch returns, so every path that
        // goes on past it has a value and the dereferences below need no check.
        std::optional<Result> result;
        try {
            result = m_executor.execute(plan, authorization, tick());
        } catch (const std::exception&) {
            // An exception still ends the item in the journal and comes back as an ordinary
            // failure, so a caller running several items goes on to the next. The fault loop then
            // holds it to the rule for failures: the source is in place and nothing landed.
            m_session->markFailed(authorization, "adapter-failure", tick());
            return Result::failed(FileRenameFailure::ioFailure);
        }
        // The journal gets one of two endings, while the result has more kinds. A result that
        // needs recovery is marked failed too, with its reason code in the text. That last branch
        // dereferences reason(), so a kind without a reason must not get there.
        if (result->kind() == Result::Case::committed)
            m_session->markCommitted(authorization, "final-" + plan.itemID, tick());
        else if (result->kind() == Result::Case::failed)
            m_session->markFailed(authorization, std::string(rawValue(*result->failure())), tick());
        else
            m_session->markFailed(authorization, "recovery-required-" + std::string(result->reason()->code()), tick());
        return *result;
    }

    // The journal verifies and the store holds exactly the session's records.
    void expectJournalVerifies() const {
        const OperationJournalV1 journal = m_session->snapshot();
        EXPECT_NO_THROW(journal.verify());
        EXPECT_EQ(m_store->durableRecords(), journal.records);
    }
    // Reads the stored records rather than the session's state and keeps their order and repeats,
    // so a test can demand exactly one registration followed by one reclaim.
    std::vector<JournalEventKindV1> artifactEvents() const {
        std::vector<JournalEventKindV1> kinds;
        for (const JournalRecordV1& record : m_store->durableRecords())
            if (record.event.kind == JournalEventKindV1::artifactRegistered ||
                record.event.kind == JournalEventKindV1::artifactReclaimed)
                kinds.push_back(record.event.kind);
        return kinds;
    }
    // Returns a copy taken at the time of the call. A test that needs the state after a further
    // step, such as a recovery, must ask again.
    std::map<std::string, JournalOwnedArtifactV1, std::less<>> activeArtifacts() const {
        return m_session->projectedState().activeArtifacts;
    }

private:
    // The order of these members matters, because they are initialised in this order: the session
    // needs the store, the staging effect needs the reader, and the executor needs the reader, the
    // effect and the session.
    std::shared_ptr<const FileIdentityReading> m_reader;
    std::shared_ptr<Fakes::InMemoryJournalStore> m_store = std::make_shared<Fakes::InMemoryJournalStore>();
    std::shared_ptr<OperationJournalSession> m_session = OperationJournalSession::begin(
        UUID::random(), UUID::random(), DigestV1(std::string(64, 'a')), OperationEntrypointV1::gui, 1000,
        JournalRetentionPolicyV1(86'400'000, 604'800'000), m_store);
    // The same object the executor holds, kept under its concrete type so that tests can call
    // createStaging and reclaimStaging without going through the executor.
    std::shared_ptr<LinuxFileRenameStagingEffect> m_effect;
    FileRenameExecutor m_executor;
    std::int64_t m_clock = 1000;
};

// The staging file lies in the target's folder, so the last step from staging to the final name
// stays within one volume. For folder /t/photos and item-1 the path is
// /t/photos/.lq-staging-item-1, the artifact ID staging-item-1 and the owner owner:item-1. Two
// items sharing an ID would share a staging path.
FileRenameStagingDescriptor stagingFor(const std::string& folder, const std::string& itemID) {
    return FileRenameStagingDescriptor{"staging-" + itemID, ".lq-staging-" + itemID, folder + "/.lq-staging-" + itemID,
                                       "owner:" + itemID};
}

// A plan as the planner makes it; `forceCrossVolume` runs the copy-verify-commit mode within one
// volume (the executor cares only that the staged and final files lie on the plan's target
// volume), so it can be exercised without a second mount.
FileRenameExecutionPlan planFor(const Batch& batch, const std::string& itemID, const std::string& source,
                                const std::string& target, FileRenameOnDiskMode mode) {
    // The target must contain a slash: /t/photos/b.jpg gives /t/photos. The folder must already
    // exist, since its volume is read below.
    const std::string folder = target.substr(0, target.rfind('/'));
    ConflictDecision decision;
    decision.itemID = itemID;
    // Both staged modes give the planner the same staged decision; what tells them apart is the
    // mode written into the plan at the end.
    decision.kind = mode == FileRenameOnDiskMode::noOp              ? ConflictDecisionKind::noOp
                    : mode == FileRenameOnDiskMode::sameVolumeAtomic ? ConflictDecisionKind::direct
                                                     : ConflictDecisionKind::staged;
    const bool staged = mode == FileRenameOnDiskMode::sameVolumeStaged || mode == FileRenameOnDiskMode::crossVolumeCopyVerifyCommit;
    // Identity here, and the digest just below, are read from the file as it is now, so the source
    // must exist. Any change a test makes after this call counts as a change since planning.
    const AuthorizedFileResource resource = batch.open(source);
    FileRenameExecutionPlan plan = FileRenamePlanner().plan(
        itemID, resource, target, batch.volumeOf(folder), decision, LinuxFileContentDigestV1::digest(source, LinuxFileSystemCalls::shared()),
        staged ? std::optional(stagingFor(folder, itemID)) : std::nullopt);
    // Replaces whatever mode the planner chose. Within one volume this is how a plan comes to use
    // copy-verify-commit.
    plan.transferMode = mode;
    return plan;
}

// Members are built in this order and destroyed in reverse: dir is derived from tmp, and the quiet
// sink stays installed until the folder is gone. The photos subfolder leaves room beside it for
// files that a test wants outside the renamed folder.
struct OnDisk : ::testing::Test {
    QuietFailureContext quiet;
    TemporaryFolder tmp;
    std::string dir = tmp / "photos";
    void SetUp() override { Testing::makeFolder(dir); }
};

// --- each transfer mode ----------------------------------------------------------------------

TEST_F(OnDisk, NoOpChangesNothing) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/a.jpg", FileRenameOnDiskMode::noOp);
    // Compared with the whole planned identity, not just as the same resource, as the file must
    // not have been touched in any way the identity records.
    EXPECT_EQ(batch.run(plan), Result::committed(plan.expectedSourceIdentity));
    EXPECT_EQ(readFile(dir + "/a.jpg"), "alpha");
    EXPECT_TRUE(batch.artifactEvents().empty());
}

TEST_F(OnDisk, SameVolumeAtomicRenamesOnceAndKeepsTheObject) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/b.jpg", FileRenameOnDiskMode::sameVolumeAtomic);
    const Result result = batch.run(plan);
    ASSERT_EQ(result.kind(), Result::Case::committed) << result.description();
    // sameResource asks whether this is still the same object. A rename keeps it; a copy under the
    // new name would be a different one and fail here.
    EXPECT_EQ(plan.expectedSourceIdentity.compare(*result.finalIdentity(), IdentityComparisonPolicy::sameResource),
              FileIdentityComparison::same);
    EXPECT_FALSE(exists(dir + "/a.jpg"));
    EXPECT_EQ(readFile(dir + "/b.jpg"), "alpha");
    EXPECT_TRUE(batch.artifactEvents().empty());
}

// Checks that the staged mode moves the source to the staging name and from there to the target,
// with the journal owning the staging file in between and nothing of it left at the end.
TEST_F(OnDisk, SameVolumeStagedGoesThroughAJournalOwnedStagingFile) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/b.jpg", FileRenameOnDiskMode::sameVolumeStaged);
    const Result result = batch.run(plan);
    ASSERT_EQ(result.kind(), Result::Case::committed) << result.description();
    // The same object, moved twice: no copy was made.
    EXPECT_EQ(plan.expectedSourceIdentity.compare(*result.finalIdentity(), IdentityComparisonPolicy::sameResource),
              FileIdentityComparison::same);
    EXPECT_FALSE(exists(dir + "/a.jpg"));
    EXPECT_FALSE(exists(plan.staging->url));
    EXPECT_EQ(readFile(dir + "/b.jpg"), "alpha");
    // Extended attributes belong to the inode and travel with a rename, so the mark set during
    // staging would reach the final name unless it is taken off.
    EXPECT_FALSE(attribute(dir + "/b.jpg", kMark)) << "the ownership mark stays behind on the user's file";
    // The exact list matters: a second registration, a missing reclaim or the reverse order all
    // fail, which a mere count of active artifacts would not show.
    EXPECT_EQ(batch.artifactEvents(),
              (std::vector<JournalEventKindV1>{JournalEventKindV1::artifactRegistered, JournalEventKindV1::artifactReclaimed}));
    EXPECT_TRUE(batch.activeArtifacts().empty());
    batch.expectJournalVerifies();
}

// Uses the mode meant for two volumes inside one folder, so it runs without root. At the end the
// copy stands alone: source and staging file are gone.
TEST_F(OnDisk, CopyVerifyCommitWithinOneVolumeRemovesTheSourceLast) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/b.jpg", FileRenameOnDiskMode::crossVolumeCopyVerifyCommit);
    const Result result = batch.run(plan);
    ASSERT_EQ(result.kind(), Result::Case::committed) << result.description();
    EXPECT_FALSE(exists(dir + "/a.jpg"));
    EXPECT_FALSE(exists(plan.staging->url));
    EXPECT_EQ(readFile(dir + "/b.jpg"), "alpha");
    // The file at the new name is the former staging copy, which carried the mark, so its absence
    // shows that the mark was removed on the way.
    EXPECT_FALSE(attribute(dir + "/b.jpg", kMark));
    EXPECT_TRUE(batch.activeArtifacts().empty());
    batch.expectJournalVerifies();
}

TEST_F(OnDisk, CrossVolumeBetweenTwoTmpfsMountsCopiesContentAndMetadata) {
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    const std::string from = tmp / "from", to = tmp / "to";
    Testing::makeFolder(from);
    Testing::makeFolder(to);
    // Mount before writing: a file made in the folder beforehand would be hidden under the mount.
    LQ_REQUIRE_DONE(tmp.mountTmpfs(from));
    LQ_REQUIRE_DONE(tmp.mountTmpfs(to));

    Batch batch;
    const std::string source = from + "/a.jpg", target = to + "/b.jpg";
    // 3 << 20 is 3,145,728 bytes, and the four of the tail make 3,145,732. That is no multiple of
    // any power of two above four, so a copy in chunks of such a size ends on a short one, and
    // losing it would show in the digest.
    writeFile(source, std::string(3 << 20, 'x') + "tail"); // several copy chunks
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    ASSERT_EQ(::lsetxattr(source.c_str(), "user.note", "kept", 4, 0), 0);
    // The first entry is the access time, the second the modification time. Set after the content
    // is written, since writing would move the modification time, and before the plan reads the
    // identity. Only the modification time is checked later, because reading the file may change
    // the other.
    const struct timespec times[2] = {{1'000'000, 0}, {1'234'567, 890}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    ConflictDecision decision;
    decision.itemID = "item-1";
    // A direct decision, and no mode forced afterwards: the planner itself must see that source
    // and target lie on different volumes and choose the copy. The assertion on transferMode below
    // pins that choice.
    decision.kind = ConflictDecisionKind::direct;
    const auto plan = FileRenamePlanner().plan("item-1", batch.open(source), target, batch.volumeOf(to), decision,
                                               LinuxFileContentDigestV1::digest(source, LinuxFileSystemCalls::shared()), stagingFor(to, "item-1"));
    ASSERT_EQ(plan.transferMode, FileRenameOnDiskMode::crossVolumeCopyVerifyCommit);

    const Result result = batch.run(plan);
    ASSERT_EQ(result.kind(), Result::Case::committed) << result.description();
    EXPECT_EQ(*result.finalIdentity()->volume, batch.volumeOf(to));
    EXPECT_FALSE(exists(source));
    EXPECT_FALSE(exists(plan.staging->url));
    // The digest is computed afresh from the target's bytes and compared with the one taken from
    // the source before the move.
    EXPECT_EQ(LinuxFileContentDigestV1::digest(target, LinuxFileSystemCalls::shared()), plan.expectedContentDigest);
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-ID and sticky bits, so a
    // stray special bit on the copy would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'234'567);
    // Nonzero nanoseconds catch a copy that restores the time in whole seconds only.
    EXPECT_EQ(st.st_mtim.tv_nsec, 890);
    EXPECT_EQ(attribute(target, "user.note"), "kept");
    EXPECT_FALSE(attribute(target, kMark));
    EXPECT_TRUE(batch.activeArtifacts().empty());
    batch.expectJournalVerifies();

    // Planned as one volume, the same move is refused by the exclusive rename, not half done.
    writeFile(source, "again");
    // Built by hand because the planner would choose the copy mode for this pair of volumes. open
    // runs twice and gives two resource IDs, but the identities agree since the file does not
    // change in between.
    FileRenameExecutionPlan atomic{"item-2", std::nullopt, batch.open(source), to + "/c.jpg", batch.open(source).identity,
                                   batch.volumeOf(to), LinuxFileContentDigestV1::digest(source, LinuxFileSystemCalls::shared()),
                                   FileRenameOnDiskMode::sameVolumeAtomic, std::nullopt};
    // The kernel does not rename across mounts. This must come back as a clean failure, with the
    // source whole and no file at the target, not as a fallback to copying.
    EXPECT_EQ(batch.run(atomic), Result::failed(FileRenameFailure::capabilityLimited));
    EXPECT_EQ(readFile(source), "again");
    EXPECT_FALSE(exists(to + "/c.jpg"));
}

// --- refusals --------------------------------------------------------------------------------

struct FileRenameOnDiskRefusalCase {
    // Used both as the printed value and as the last part of the test name, so it may hold only
    // letters, digits and underscores and must be unique within its table.
    const char* name;
    FileRenameOnDiskMode mode;
    Result expected;
    bool sourceLeftInStaging; // the same-volume staged mode moves the source before the commit is refused
};

// gtest finds this through the namespace of its argument, so it must stay in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const FileRenameOnDiskRefusalCase& c, std::ostream* out) { *out << c.name; }

// OnDisk already brings in ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class TargetOccupied : public OnDisk, public ::testing::WithParamInterface<FileRenameOnDiskRefusalCase> {};

TEST_P(TargetOccupied, NeverReplacesTheTarget) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    writeFile(dir + "/b.jpg", "precious");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/b.jpg", GetParam().mode);
    EXPECT_EQ(batch.run(plan), GetParam().expected);
    EXPECT_EQ(readFile(dir + "/b.jpg"), "precious");
    // In the staged mode the source has already been renamed to the staging name when the commit
    // is refused, so the only copy of its content lies there and the journal must go on owning it.
    // In the other modes the source never left its name, and a staging copy, if one was made, must
    // be gone together with its registration.
    if (GetParam().sourceLeftInStaging) {
        EXPECT_EQ(readFile(plan.staging->url), "alpha");
        EXPECT_EQ(batch.activeArtifacts().count(plan.staging->artifactID), 1u) << "recovery must find it";
    } else {
        EXPECT_EQ(readFile(dir + "/a.jpg"), "alpha");
        EXPECT_TRUE(batch.activeArtifacts().empty());
        if (plan.staging) {
            EXPECT_FALSE(exists(plan.staging->url));
        }
    }
    batch.expectJournalVerifies();
}

// All three modes meet the same occupied target, but the result depends on where the source is by
// then. Atomic and copy-verify-commit can report a plain failure; the staged mode wraps the same
// failure in a recovery reason, because the source is no longer at its old name.
INSTANTIATE_TEST_SUITE_P(
    Modes, TargetOccupied,
    ::testing::Values(
        FileRenameOnDiskRefusalCase{"Atomic", FileRenameOnDiskMode::sameVolumeAtomic, Result::failed(FileRenameFailure::targetOccupied), false},
        FileRenameOnDiskRefusalCase{"Staged", FileRenameOnDiskMode::sameVolumeStaged,
                    Result::recoveryRequired(Reason::commitUncertain(FileRenameFailure::targetOccupied)), true},
        FileRenameOnDiskRefusalCase{"CopyVerifyCommit", FileRenameOnDiskMode::crossVolumeCopyVerifyCommit,
                    Result::failed(FileRenameFailure::targetOccupied), false}),
    [](const auto& info) { return std::string(info.param.name); });

class SourceChangedSincePlanning : public OnDisk, public ::testing::WithParamInterface<FileRenameOnDiskRefusalCase> {};

// The plan holds the identity of the first a.jpg. Once another file has taken that name, the run
// must notice the mismatch instead of moving whatever is there now.
TEST_P(SourceChangedSincePlanning, MovesNothing) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/b.jpg", GetParam().mode);
    // Another file of the same name, made while the original still exists (so a new inode).
    writeFile(dir + "/a.jpg.new", "replacement");
    // The rename replaces a.jpg in one step and drops the original's name, so from here on the
    // path leads to an object the plan does not know.
    ASSERT_EQ(::rename((dir + "/a.jpg.new").c_str(), (dir + "/a.jpg").c_str()), 0);

    EXPECT_EQ(batch.run(plan), GetParam().expected);
    EXPECT_EQ(readFile(dir + "/a.jpg"), "replacement");
    EXPECT_FALSE(exists(dir + "/b.jpg"));
    if (plan.staging) {
        EXPECT_FALSE(exists(plan.staging->url));
    }
    batch.expectJournalVerifies();
}

// The atomic mode has no staging step and reports the changed source directly. The two staged
// modes meet it while creating the staging file and so report that creation as uncertain, although
// the test demands that no such file exists. sourceLeftInStaging is not read by this suite.
INSTANTIATE_TEST_SUITE_P(
    Modes, SourceChangedSincePlanning,
    ::testing::Values(
        FileRenameOnDiskRefusalCase{"Atomic", FileRenameOnDiskMode::sameVolumeAtomic, Result::failed(FileRenameFailure::sourceIdentityChanged), false},
        FileRenameOnDiskRefusalCase{"Staged", FileRenameOnDiskMode::sameVolumeStaged,
                    Result::recoveryRequired(Reason::stagingCreationUncertain(FileRenameFailure::sourceIdentityChanged)),
                    false},
        FileRenameOnDiskRefusalCase{"CopyVerifyCommit", FileRenameOnDiskMode::crossVolumeCopyVerifyCommit,
                    Result::recoveryRequired(Reason::stagingCreationUncertain(FileRenameFailure::sourceIdentityChanged)),
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnDisk, NamesThatAreNotUTF8AreRefusedNotRewritten) {
    Batch batch;
    // The byte 0xE9 opens a three-byte sequence in UTF-8, and the dot after it cannot continue
    // one, so the name is invalid. Linux accepts such names, so the file can really be created.
    // The dot also ends the hex escape, not being a hex digit.
    const std::string latin1 = dir + "/caf\xe9.jpg";
    writeFile(latin1, "alpha");
    FileRenameExecutionPlan plan = planFor(batch, "item-1", latin1, dir + "/b.jpg", FileRenameOnDiskMode::noOp);
    // Set after planning, so that the run gets a plan that really moves the file and has to refuse
    // the name itself.
    plan.transferMode = FileRenameOnDiskMode::sameVolumeAtomic;
    EXPECT_EQ(batch.run(plan), Result::failed(FileRenameFailure::nameNotValidUTF8));
    EXPECT_EQ(readFile(latin1), "alpha");
    EXPECT_FALSE(exists(dir + "/b.jpg"));

    // The staging effect refuses such a path itself, before creating anything.
    FileRenameStagingRequest request{"item-1", batch.open(latin1), batch.open(latin1).identity,
                                     stagingFor(dir, "item-1"), DigestV1::sha256("alpha"), FileRenameStagingOrigin::copy};
    // 0xFF occurs nowhere in valid UTF-8. Now both the source path and the staging path are
    // unacceptable.
    request.staging.url = dir + "/.lq-staging-\xff";
    // Called directly, the effect reports a bad name by throwing, whereas the full run above turns
    // it into a failure result.
    EXPECT_THROW(batch.effect().createStaging(request), FileNameEncodingError);
    EXPECT_FALSE(exists(request.staging.url));
}

// --- staging clean-up and recovery -------------------------------------------------------------

TEST_F(OnDisk, StagingCleanUpNeverFollowsASymbolicLink) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/b.jpg", FileRenameOnDiskMode::crossVolumeCopyVerifyCommit);
    // These steps are taken by hand because run would go straight on to the commit, and the test
    // needs to stop while the staging file exists.
    batch.session()->prepare({"item-1", "vol", "ino", "src", "tgt", "final"}, batch.tick());
    const auto authorization = batch.session()->authorizeSideEffect("item-1", batch.tick());
    const FileRenameStageResult staged = batch.executor().stage(plan, authorization, batch.tick());
    // An assertion, not an expectation, since the artifact is dereferenced further down.
    ASSERT_TRUE(staged.stagedArtifact());
    EXPECT_EQ(attribute(plan.staging->url, kMark), plan.staging->ownershipIdentity);

    // Someone swaps the staging copy for a link to a file that carries the very mark and content.
    const std::string precious = tmp / "precious.jpg";
    writeFile(precious, "alpha");
    // With the same mark and the same content, any check that followed the link would pass. The
    // link itself is the one thing that gives the swap away.
    ASSERT_EQ(::lsetxattr(precious.c_str(), kMark, plan.staging->ownershipIdentity.data(),
                          plan.staging->ownershipIdentity.size(), 0), 0);
    // The name must be free first, as symlink fails when something already exists there.
    ASSERT_EQ(::unlink(plan.staging->url.c_str()), 0);
    ASSERT_EQ(::symlink(precious.c_str(), plan.staging->url.c_str()), 0);

    // Recovery does not take the link for the staging file...
    EXPECT_EQ(batch.executor().recover(plan, *staged.stagedArtifact(), batch.tick()),
              Result::recoveryRequired(Reason::of(RC::stagingIdentityChanged)));
    // ...and even under a genuine cleanup authorization the effect removes neither the link nor
    // what it points to.
    const JournalCleanupAuthorizationV1 cleanup = batch.session()->authorizeCleanup(
        plan.staging->artifactID, {plan.staging->ownershipIdentity, plan.expectedContentDigest, std::nullopt});
    const FileRenameStagingRequest request{"item-1", plan.source, plan.expectedSourceIdentity, *plan.staging,
                                           plan.expectedContentDigest, FileRenameStagingOrigin::copy};
    // Whatever lies at the staging path is not the registered file, so the effect reports the
    // place as occupied and removes nothing.
    EXPECT_EQ(batch.effect().reclaimStaging(request, cleanup), FileRenameEffectOutcome::targetOccupied);
    struct stat st {};
    // lstat describes the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(::lstat(plan.staging->url.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(precious), "alpha");
    EXPECT_EQ(readFile(dir + "/a.jpg"), "alpha");
    // Nothing was reclaimed, so the registration has to stay active. Dropping it would leave the
    // journal with no trace of the staging path.
    EXPECT_EQ(batch.activeArtifacts().count(plan.staging->artifactID), 1u);
}

// Starts from a genuine cleanup authorization for the staging file and changes nothing but the
// artifact ID, so that the refusal can rest on that one mismatch.
TEST_F(OnDisk, ReclaimNeedsAnAuthorizationForThisStagingFile) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/b.jpg", FileRenameOnDiskMode::crossVolumeCopyVerifyCommit);
    batch.session()->prepare({"item-1", "vol", "ino", "src", "tgt", "final"}, batch.tick());
    const auto authorization = batch.session()->authorizeSideEffect("item-1", batch.tick());
    ASSERT_TRUE(batch.executor().stage(plan, authorization, batch.tick()).stagedArtifact());

    JournalCleanupAuthorizationV1 other = batch.session()->authorizeCleanup(
        plan.staging->artifactID, {plan.staging->ownershipIdentity, plan.expectedContentDigest, std::nullopt});
    other.artifactID = "staging-other";
    const FileRenameStagingRequest request{"item-1", plan.source, plan.expectedSourceIdentity, *plan.staging,
                                           plan.expectedContentDigest, FileRenameStagingOrigin::copy};
    // A wrong authorization is an error of the caller and throws, unlike a foreign file at the
    // path, which comes back as an outcome.
    EXPECT_THROW(batch.effect().reclaimStaging(request, other), FileRenameStagingError);
    EXPECT_EQ(readFile(plan.staging->url), "alpha");
}

TEST_F(OnDisk, RecoveryFinishesAnInterruptedStagedRenameFromTheJournal) {
    Batch batch;
    writeFile(dir + "/a.jpg", "alpha");
    const auto plan = planFor(batch, "item-1", dir + "/a.jpg", dir + "/b.jpg", FileRenameOnDiskMode::sameVolumeStaged);
    batch.session()->prepare({"item-1", "vol", "ino", "src", "tgt", "final"}, batch.tick());
    const auto authorization = batch.session()->authorizeSideEffect("item-1", batch.tick());
    // Stops after the first of the two moves, with the commit still to come.
    ASSERT_TRUE(batch.executor().stage(plan, authorization, batch.tick()).stagedArtifact());
    // The process stops here: the source lies in the staging file, registered.
    ASSERT_FALSE(exists(dir + "/a.jpg"));

    // Without the registration, what lies there is not ours to touch.
    EXPECT_EQ(batch.executor().recover(plan, std::nullopt, batch.tick()), Result::ignoredUnregisteredResidue());
    EXPECT_EQ(readFile(plan.staging->url), "alpha");

    // A new process: a new effect and executor, the registration read back from the journal.
    const auto active = batch.activeArtifacts();
    // An assertion because at() below would throw if the entry were missing.
    ASSERT_EQ(active.count(plan.staging->artifactID), 1u);
    // Shares the session and the reader with the batch but has its own effects, so it cannot lean
    // on anything the first staging effect remembered. What it knows comes from the plan, the
    // registration and the disk.
    const FileRenameExecutor fresh(
        std::make_shared<LinuxNoOverwriteFileSystemEffect>(LinuxFileSystemCalls::shared(), batch.reader(), RenameDiagnosticsV1::disabled()),
        std::make_shared<LinuxFileRenameStagingEffect>(batch.reader(), LinuxFileSystemCalls::shared()),
        std::make_shared<OperationJournalSessionFileRenameJournal>(batch.session()));
    const Result result = fresh.recover(plan, active.at(plan.staging->artifactID), batch.tick());
    ASSERT_EQ(result.kind(), Result::Case::committed) << result.description();
    EXPECT_EQ(readFile(dir + "/b.jpg"), "alpha");
    EXPECT_FALSE(exists(plan.staging->url));
    EXPECT_TRUE(batch.activeArtifacts().empty());
    batch.expectJournalVerifies();
}

// --- fault loop --------------------------------------------------------------------------------

enum class FaultSite { systemCall, identityRead };

// The site decides how far a fault reaches: failing system calls are given to the staging effect
// alone, failing identity reads to the move as well.
struct FaultCase {
    const char* name;
    FileRenameOnDiskMode mode;
    FaultSite site;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Fails the N-th system call of the staging effect, or the N-th identity read of the move and
// the staging effect, for N = 0, 1, 2, ... until a batch runs through untouched. After every
// run: the journal verifies; every file's content is at its old name, its new name or a staging
// name the journal holds as active; nothing else appeared; the bystander and the occupant of
// one target are untouched; a failure means the source is in place and nothing landed; a commit
// means the file is at its new name only. Then a recovery pass with working calls must keep all
// of that true.
class FaultLoop : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultLoop, NoFailureLosesOrOverwritesAFile) {
    QuietFailureContext quiet;
    const FaultCase& fault = GetParam();
    // Item 3 is the one whose target is occupied, and the literal 3 further down depends on that.
    // With a smaller count no item would meet the occupant.
    constexpr int kItems = 4;
    // Picked by n modulo 4: call 0 fails with EIO, 1 with ENOSPC, 2 with EACCES, 3 with EINTR, 4
    // with EIO again. Each position is tried with one error, not with all four.
    const int errors[] = {EIO, ENOSPC, EACCES, EINTR};
    // On tmpfs where the machine allows it: syncs cost nothing there, and hundreds of runs fit.
    TemporaryFolder scratch;
    if (Testing::runningAsRoot()) {
        // mountTmpfs returns an empty string on success and the reason otherwise. A failed mount
        // is printed and the loop runs on the ordinary folder, only slower.
        if (const std::string why = scratch.mountTmpfs(scratch.path()); !why.empty())
            std::printf("fault loop on the temporary folder's own file system: %s\n", why.c_str());
    }
    // Declared outside the loop because it is printed at the end. When the batch runs through
    // untouched, calls 0 to n - 1 have each been failed once, so n is the number of failable
    // calls.
    int n = 0;
    for (;; ++n) {
        ASSERT_LT(n, 5000) << "the batch never ran through";
        const std::string dir = scratch / ("run-" + std::to_string(n));
        Testing::makeFolder(dir);
        // Removes the run's folder however the pass ends, be it the next round, a break or a
        // failed assertion. It is declared before the batch, so it is destroyed after it.
        const struct RemovedAfterwards {
            std::string path;
            ~RemovedAfterwards() { std::filesystem::remove_all(path); }
        } removed{dir};
        writeFile(dir + "/bystander.txt", "bystander");
        writeFile(dir + "/new-3.jpg", "occupant"); // item 3's target is taken
        std::vector<FileRenameExecutionPlan> plans;
        std::vector<std::string> contents;
        {
            // Planning uses a batch of its own with the real calls and reader. Its identity reads
            // thus neither trigger the fault nor shift the count, and n refers to the run alone.
            Batch planning;
            for (int i = 0; i < kItems; ++i) {
                const std::string id = std::to_string(i);
                // Each item has its own content, so finding that content under a name proves which
                // file lies there.
                contents.push_back("content of " + id);
                writeFile(dir + "/old-" + id + ".jpg", contents.back());
                plans.push_back(
                    planFor(planning, "item-" + id, dir + "/old-" + id + ".jpg", dir + "/new-" + id + ".jpg", fault.mode));
            }
        }

        Testing::FakeFileSystemCalls calls;
        auto reader = std::make_shared<Testing::FakeFileIdentityReader>();
        // Just one of the two is armed; the other is still passed to the batch but has no fault
        // set. Positions count from zero.
        if (fault.site == FaultSite::systemCall)
            calls.failAt(n, errors[n % 4]);
        else
            reader->failAt(n, errors[n % 4]);
        Batch batch(calls, reader);
        std::vector<Result> results;
        for (const auto& plan : plans) results.push_back(batch.run(plan));
        // Index n was reached if more than n reads took place: n = 5 needs at least six. The value
        // is fixed here, before recovery, which uses a real reader of its own.
        const bool faultHit = fault.site == FaultSite::systemCall ? calls.failures() > 0 : reader->calls() > n;

        // Captures by reference, so the second call, after recovery, judges the updated results.
        // The journal state and the folder are read afresh on each call.
        const auto check = [&](const char* when) {
            // The log entry is looked up only when the fault was hit; otherwise the log may be
            // shorter than n and at() would throw.
            SCOPED_TRACE(std::string(when) + ", failing call " + std::to_string(n) +
                         (faultHit && fault.site == FaultSite::systemCall
                              ? " (" + calls.log().at(static_cast<std::size_t>(n)) + ")"
                              : std::string()));
            batch.expectJournalVerifies();
            const auto active = batch.activeArtifacts();
            std::set<std::string> expectedNames = {"bystander.txt", "new-3.jpg"};
            for (int i = 0; i < kItems; ++i) {
                const FileRenameExecutionPlan& plan = plans[static_cast<std::size_t>(i)];
                const std::string& content = contents[static_cast<std::size_t>(i)];
                const bool registered = plan.staging && active.count(plan.staging->artifactID) == 1;
                const std::string oldName = plan.source.url, newName = plan.targetURL;
                const std::string staging = plan.staging ? plan.staging->url : std::string();
                const bool atOld = readFile(oldName) == content;
                // Item 3 can never land, since its target name belongs to the occupant.
                const bool atNew = i != 3 && readFile(newName) == content;
                const bool atStaging = plan.staging && readFile(staging) == content;
                // The central rule: the content must be whole in at least one place. A staging
                // file counts only if registered, because the recovery pass below finds it through
                // its registration and would pass over it otherwise.
                EXPECT_TRUE(atOld || atNew || (atStaging && registered)) << "item " << i << " lost";
                // Stricter than the rule above: even an empty or half-written staging file must be
                // owned by the journal, though the source may still be whole.
                if (plan.staging && exists(staging)) {
                    EXPECT_TRUE(registered) << "item " << i << ": staging file the journal does not own";
                }
                // Collects the names that are allowed and present, without their folder:
                // run-7/old-2.jpg gives old-2.jpg. An atomic plan has no staging name, hence the
                // test for an empty path.
                for (const std::string& path : {oldName, newName, staging})
                    if (!path.empty() && exists(path)) expectedNames.insert(path.substr(path.rfind('/') + 1));
                const Result& result = results[static_cast<std::size_t>(i)];
                // Failed and committed are definite claims and are checked against the disk. A
                // result that still needs recovery makes no such claim and is held to the common
                // rules above alone.
                if (result.kind() == Result::Case::failed) {
                    EXPECT_TRUE(atOld) << "item " << i << " failed but its source is gone: " << result.description();
                    EXPECT_FALSE(atNew) << "item " << i << " landed but was reported " << result.description();
                }
                if (result.kind() == Result::Case::committed) {
                    EXPECT_TRUE(atNew && !exists(oldName) && !(plan.staging && exists(staging))) << "item " << i;
                    // Taking the mark off is best effort; without a fault it always happens.
                    if (!faultHit) {
                        EXPECT_FALSE(attribute(newName, kMark)) << "item " << i;
                    }
                }
            }
            EXPECT_EQ(readFile(dir + "/bystander.txt"), "bystander");
            EXPECT_EQ(readFile(dir + "/new-3.jpg"), "occupant");
            std::vector<std::string> names;
            {
                // The real calls, not the failing ones, so the check can neither trip over the
                // fault nor add to the counted calls.
                FileSystemCalling& real = LinuxFileSystemCalls::shared();
                const ScopedDescriptor folder(real, ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                real.listDirectory(folder.get(), names);
            }
            // Compares the whole folder in both directions: a stray file under an unplanned name
            // fails, and so does a missing bystander or occupant.
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expectedNames);
        };
        check("after the batch");

        // The last round, with no call failed: each item but the one with the occupied target must
        // have committed, so that a loop of nothing but refusals cannot pass. It ends here without
        // a recovery pass.
        if (!faultHit) {
            for (int i = 0; i < kItems; ++i) {
                if (i == 3) continue;
                EXPECT_EQ(results[static_cast<std::size_t>(i)].kind(), Result::Case::committed)
                    << results[static_cast<std::size_t>(i)].description();
            }
            break;
        }

        // Recovery in a new process: working calls, the registrations the journal still holds.
        const auto realReader = std::make_shared<LinuxFileIdentityReader>();
        const FileRenameExecutor recoverer(
            std::make_shared<LinuxNoOverwriteFileSystemEffect>(LinuxFileSystemCalls::shared(), realReader, RenameDiagnosticsV1::disabled()),
            std::make_shared<LinuxFileRenameStagingEffect>(realReader, LinuxFileSystemCalls::shared()),
            std::make_shared<OperationJournalSessionFileRenameJournal>(batch.session()));
        // A copy taken before the loop, so the entries stay valid while recover changes the
        // journal's active artifacts.
        const auto active = batch.activeArtifacts();
        for (std::size_t i = 0; i < plans.size(); ++i) {
            // Atomic plans have no staging file, and items without an active registration have
            // nothing to resume, so both keep the result of the batch.
            if (!plans[i].staging) continue;
            const auto found = active.find(plans[i].staging->artifactID);
            if (found == active.end()) continue;
            const Result recovered = recoverer.recover(plans[i], found->second, batch.tick());
            // Just a definite outcome replaces the earlier result. If recovery is still undecided
            // the old result stands, and the second check applies its rules to that.
            if (recovered.kind() == Result::Case::committed || recovered.kind() == Result::Case::failed)
                results[i] = recovered;
        }
        check("after recovery");
        // Stops at the first position that breaks a rule; later rounds would probably repeat the
        // same failure many times over.
        if (HasFailure()) break;
    }
    std::printf("%s: %d failable calls\n", fault.name, n);
}

// There is no atomic row for system calls: the failing calls go to the staging effect alone, and
// an atomic plan carries no staging file. Its move is covered through the identity reads instead.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultLoop,
    ::testing::Values(FaultCase{"StagedSystemCalls", FileRenameOnDiskMode::sameVolumeStaged, FaultSite::systemCall},
                      FaultCase{"CopyVerifyCommitSystemCalls", FileRenameOnDiskMode::crossVolumeCopyVerifyCommit, FaultSite::systemCall},
                      FaultCase{"AtomicIdentityReads", FileRenameOnDiskMode::sameVolumeAtomic, FaultSite::identityRead},
                      FaultCase{"StagedIdentityReads", FileRenameOnDiskMode::sameVolumeStaged, FaultSite::identityRead},
                      FaultCase{"CopyVerifyCommitIdentityReads", FileRenameOnDiskMode::crossVolumeCopyVerifyCommit, FaultSite::identityRead}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename::Infrastructure
