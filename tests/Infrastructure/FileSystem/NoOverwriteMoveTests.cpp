/*
 * Runs no-overwrite moves in a scratch folder and compares three records of each: the returned
 * outcome, the failure-context line and the diagnostic events. The fixture pins the source's
 * identity in a request, hands it to a LinuxNoOverwriteFileSystemEffect, and collects lines
 * through an installed sink and events through HookedReceiver. The effect checks source and target
 * first, reports an attempt, renames with renameat2, then reads the identity at the target. Tests
 * step in between these phases with a stage hook, or replace the identity reader or the volume
 * probe with a fake. Cases that need mounts, file attributes or another user require root.
 */
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Infrastructure/FileSystem/RenameFailureContextV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticReceivingV1.h"
#include "support/FakeFileIdentityReader.h"
#include "support/FakeVolumeCapabilityProbe.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using NoOverwriteMoveCase = NoOverwriteMoveOutcome::Case;
using Testing::namesIn;
using Testing::TemporaryFolder;

// Records events and can run a hook when a stage is reported: the attempt event is emitted
// just before the kernel call, so a hook there acts between the checks and the rename.
class HookedReceiver final : public BatchRenameCore::RenameDiagnosticReceivingV1 {
public:
    // The hook is copied under the lock and run after the lock is released. std::mutex is not
    // recursive, so a hook that called events() or stages() while it was held would deadlock. The
    // event is stored first, so the hook already finds it in the list.
    void receive(const RenameDiagnosticEventV1& event) override {
        std::function<void()> hook;
        {
            std::scoped_lock lock(m_mutex);
            m_events.push_back(event);
            // An empty m_hookStage equals no stage, so without onStage() nothing runs. The hook is
            // not cleared after use: it runs again whenever its stage is reported.
            if (event.stage() == m_hookStage) hook = m_hook;
        }
        if (hook) hook();
    }
    // One hook at a time: a second call replaces both the stage and the function. Set it before
    // the move, because the stage is reported from inside it.
    void onStage(RenameDiagnosticStageV1 stage, std::function<void()> hook) {
        std::scoped_lock lock(m_mutex);
        m_hookStage = stage;
        m_hook = std::move(hook);
    }
    // Returns a copy, so the caller can index into it without holding the lock while further
    // events arrive.
    std::vector<RenameDiagnosticEventV1> events() const {
        std::scoped_lock lock(m_mutex);
        return m_events;
    }
    // Takes no lock itself, since events() does; locking here as well would deadlock.
    std::vector<RenameDiagnosticStageV1> stages() const {
        std::vector<RenameDiagnosticStageV1> out;
        for (const auto& e : events()) out.push_back(e.stage());
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<RenameDiagnosticEventV1> m_events;
    std::optional<RenameDiagnosticStageV1> m_hookStage;
    std::function<void()> m_hook;
};

constexpr auto kAttempt = RenameDiagnosticStageV1::fileSystemRenameAttempt;
constexpr auto kSucceeded = RenameDiagnosticStageV1::fileSystemRenameSucceeded;
constexpr auto kFailed = RenameDiagnosticStageV1::fileSystemRenameFailed;

class NoOverwriteMoveTest : public ::testing::Test {
protected:
    // The sink captures this and appends to lines, so it must not outlive the fixture. installSink
    // hands back the sink it replaced, which is kept for TearDown.
    void SetUp() override {
        m_previousSink = RenameFailureContextV1::installSink(
            [this](std::string_view, std::string_view, const std::string& line) { lines.push_back(line); });
    }
    // Puts the earlier sink back, which also drops the lambda that points at this fixture.
    void TearDown() override { RenameFailureContextV1::installSink(std::move(m_previousSink)); }

    // Builds an effect that reports to the fixture's receiver. A null reader is replaced by the
    // real one, while a null probe is passed on as it is.
    LinuxNoOverwriteFileSystemEffect effect(std::shared_ptr<const FileIdentityReading> reader = nullptr,
                                            std::shared_ptr<const VolumeCapabilityProbing> probe = nullptr) {
        if (!reader) reader = std::make_shared<LinuxFileIdentityReader>();
        return LinuxNoOverwriteFileSystemEffect(LinuxFileSystemCalls::shared(), reader, BatchRenameCore::RenameDiagnosticsV1(receiver), probe);
    }
    // Reads the source's identity at once with the real reader, so the source must exist when this
    // is called. Whatever changes between this call and the move shows up as a mismatch. Reading
    // here also does not use up a numbered answer of a fake reader given to effect().
    NoOverwriteMoveRequest request(const std::string& source, const std::string& target) {
        const StableFileIdentity identity = LinuxFileIdentityReader().identity(source);
        return NoOverwriteMoveRequest{.source = {BatchRenameCore::UUID::random(), source, identity},
                                      .targetURL = target,
                                      .expectedSourceIdentity = identity,
                                      .policy = ConflictPolicy::noOverwrite,
                                      .requestID = requestID,
                                      .itemID = std::string("item-1"),
                                      .operation = BatchRenameCore::RenameDiagnosticOperationV1::fileRename};
    }
    NoOverwriteMoveOutcome move(const std::string& source, const std::string& target) {
        return effect().move(request(source, target));
    }
    // Also checks that the move wrote exactly one line. With none it returns an empty string, so
    // later contains() checks fail instead of reading past the end of lines.
    std::string onlyLine() const {
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines.front();
    }
    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    TemporaryFolder folder;
    // Shared with every effect the fixture builds, so events of several moves in one test add up
    // in order.
    std::shared_ptr<HookedReceiver> receiver = std::make_shared<HookedReceiver>();
    std::vector<std::string> lines;
    // One value for the whole test, so an event can be matched against the request that caused it.
    BatchRenameCore::UUID requestID = BatchRenameCore::UUID::random();

private:
    RenameFailureContextV1::Sink m_previousSink;
};

// Covers a rename within one folder and a move into another. The identity must survive the rename,
// so the one read before from "a" has to equal the one answered for "b".
TEST_F(NoOverwriteMoveTest, MovesFilesAndFoldersAndAnswersTheIdentityAtTheTarget) {
    Testing::writeFile(folder / "a", "A");
    Testing::makeFolder(folder / "dir");
    Testing::makeFolder(folder / "into");
    const StableFileIdentity a = LinuxFileIdentityReader().identity(folder / "a");

    const NoOverwriteMoveOutcome renamed = move(folder / "a", folder / "b");
    ASSERT_EQ(renamed.kind(), NoOverwriteMoveCase::moved) << renamed.code();
    EXPECT_EQ(renamed.movedIdentity(), a);
    EXPECT_TRUE(renamed.landed());
    EXPECT_EQ(Testing::readFile(folder / "b"), "A");
    EXPECT_FALSE(Testing::exists(folder / "a"));

    EXPECT_EQ(move(folder / "dir", folder / "into/dir2").kind(), NoOverwriteMoveCase::moved);
    EXPECT_TRUE(Testing::exists(folder / "into/dir2"));
    // Failure lines belong to failures alone; a completed move leaves traces only in the
    // diagnostic events.
    EXPECT_TRUE(lines.empty());

    const auto events = receiver->events();
    // Two moves give two pairs, an attempt followed by its success. This is an ASSERT because the
    // lines below index into events.
    ASSERT_EQ(receiver->stages(), (std::vector{kAttempt, kSucceeded, kAttempt, kSucceeded}));
    EXPECT_EQ(events[0].outcome(), RenameDiagnosticOutcomeV1::started);
    EXPECT_EQ(events[1].rawErrno(), 0);
    EXPECT_EQ(events[1].requestID(), requestID);
    EXPECT_EQ(events[1].itemID()->rawValue(), "item-1");
}

// An occupied target found by the first check is reported without calling the kernel, which is why
// raw_errno is none and no attempt event appears.
TEST_F(NoOverwriteMoveTest, RefusesAnythingAlreadyAtTheTargetBeforeTrying) {
    Testing::writeFile(folder / "a", "A");
    Testing::writeFile(folder / "file", "F");
    Testing::makeFolder(folder / "folder");
    // A dangling link still takes up the name. A check that followed links would find nothing at
    // "nowhere" and take the target for free.
    ASSERT_EQ(::symlink("nowhere", (folder / "dangling").c_str()), 0);

    for (const char* taken : {"file", "folder", "dangling"}) {
        const NoOverwriteMoveOutcome result = move(folder / "a", folder / taken);
        EXPECT_EQ(result, NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::targetOccupied)) << taken;
        EXPECT_FALSE(result.landed());
    }
    EXPECT_EQ(Testing::readFile(folder / "a"), "A");
    EXPECT_EQ(Testing::readFile(folder / "file"), "F");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(contains(lines[0], "stage=rename-preflight code=target-occupied raw_errno=none published=false"));
    EXPECT_TRUE(contains(lines[0], "mode=in-place"));
    EXPECT_EQ(receiver->stages(), (std::vector{kFailed, kFailed, kFailed})); // never an attempt
}

// The target is free when the effect checks it and taken when the rename runs. Only the kernel's
// own refusal can keep "theirs" intact here, so this covers the flag on renameat2 and not the
// earlier check.
TEST_F(NoOverwriteMoveTest, ATargetCreatedBetweenCheckAndRenameIsNeverReplaced) {
    Testing::writeFile(folder / "a", "A");
    // Runs inside move(), on the report that comes just before the rename.
    receiver->onStage(kAttempt, [&] { Testing::writeFile(folder / "b", "theirs"); });

    EXPECT_EQ(move(folder / "a", folder / "b"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::targetOccupied));
    EXPECT_EQ(Testing::readFile(folder / "a"), "A");
    EXPECT_EQ(Testing::readFile(folder / "b"), "theirs");
    // The stage shows who refused: renameat2-noreplace with errno 17 (EEXIST), where the earlier
    // check would give rename-preflight with none.
    EXPECT_TRUE(contains(onlyLine(), "stage=renameat2-noreplace code=target-occupied raw_errno=17 published=false"));
    const auto events = receiver->events();
    ASSERT_EQ(receiver->stages(), (std::vector{kAttempt, kFailed}));
    EXPECT_EQ(events[1].rawErrno(), EEXIST);
    EXPECT_EQ(events[1].errorCode()->rawValue(), "target-occupied");
}

// Races moves against a thread that keeps claiming the same target name. Whoever wins, both
// contents must survive: a completed move leaves "mine" at the target, and a refused one leaves
// "mine" at the source and the racer's file at the target.
TEST_F(NoOverwriteMoveTest, ConcurrentCreatorsAndMovesNeverLoseEitherFile) {
    // Declared outside the inner block, so it outlives the thread that reads it; the jthread's
    // destructor asks for a stop and joins at the end of that block, also when an ASSERT returns
    // early.
    std::atomic<int> racerGeneration{0};
    {
        // The racer publishes complete files with link(2), which never replaces a name either.
        std::jthread racer([&](std::stop_token stop) {
            // The draft is written in full before link() gives it the target name, so a reader of
            // the target does not meet a half-written racer file. When the target is taken, link()
            // fails and the draft is simply removed.
            for (int n = 0; !stop.stop_requested(); ++n) {
                const std::string draft = folder / ("draft-" + std::to_string(n));
                Testing::writeFile(draft, "racer-" + std::to_string(racerGeneration.load()));
                ::link(draft.c_str(), (folder / "target").c_str());
                ::unlink(draft.c_str());
            }
        });
        int moved = 0, occupied = 0;
        // Each round frees the target name and writes the source anew, since the round before may
        // have moved it away. The racer can claim the name again at any point after the unlink, so
        // both branches are legitimate.
        for (int i = 0; i < 300; ++i) {
            racerGeneration = i;
            ::unlink((folder / "target").c_str());
            Testing::writeFile(folder / "source", "mine");
            const NoOverwriteMoveOutcome result = move(folder / "source", folder / "target");
            if (result.kind() == NoOverwriteMoveCase::moved) {
                ++moved;
                ASSERT_EQ(Testing::readFile(folder / "target"), "mine");
            } else {
                ++occupied;
                // A lost race may be noticed by the first check or by the kernel, and both must
                // give the same outcome.
                ASSERT_EQ(result.kind(), NoOverwriteMoveCase::targetOccupied) << result.code();
                ASSERT_EQ(Testing::readFile(folder / "source"), "mine");
                ASSERT_TRUE(Testing::readFile(folder / "target").value_or("").starts_with("racer-"));
            }
        }
        EXPECT_EQ(moved + occupied, 300);
    }
}

// The path alone does not qualify the source. "a" is removed and created again after planning, so
// the name matches while the object behind it is another one.
TEST_F(NoOverwriteMoveTest, RefusesASourceThatIsNoLongerThePlannedObject) {
    Testing::writeFile(folder / "a", "old");
    NoOverwriteMoveRequest planned = request(folder / "a", folder / "b");
    ASSERT_EQ(::unlink((folder / "a").c_str()), 0);
    Testing::writeFile(folder / "a", "new");

    EXPECT_EQ(effect().move(planned), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::sourceIdentityChanged));
    EXPECT_FALSE(Testing::exists(folder / "b"));
    EXPECT_TRUE(contains(onlyLine(), "stage=rename-preflight code=source-identity-changed"));

    // Without a volume the expected identity can't be compared, and that is answered as
    // unverifiable, not as changed, although "a" is still the wrong object.
    planned.expectedSourceIdentity.volume.reset();
    EXPECT_EQ(effect().move(planned), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::sourceIdentityUnverifiable));
}

// A source that cannot be read at the first check leaves move() as a std::system_error carrying
// the errno, not as an outcome. The failure line and the failed event are still emitted before it
// is thrown.
TEST_F(NoOverwriteMoveTest, AnUnreadableSourceIsTheOneThrownError) {
    Testing::writeFile(folder / "a");
    const NoOverwriteMoveRequest planned = request(folder / "a", folder / "b");
    ASSERT_EQ(::unlink((folder / "a").c_str()), 0);
    try {
        effect().move(planned);
        // Reached only when move() returns normally; FAIL is no exception, so the catch below does
        // not swallow it.
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    const std::string line = onlyLine();
    EXPECT_TRUE(contains(line, "stage=rename-preflight code=source-identity-unverifiable raw_errno=2"));
    // With no metadata to describe the source, the line gives the errno of the failed read: 2,
    // ENOENT.
    EXPECT_TRUE(contains(line, "source={metadata=unknown metadata_errno=2}"));
    ASSERT_EQ(receiver->stages(), (std::vector{kFailed}));
    EXPECT_EQ(receiver->events()[0].rawErrno(), ENOENT);
}

// The same missing file as in the test before, but later: the identity check has passed, so ENOENT
// now comes from the rename and is returned as an outcome instead of thrown.
TEST_F(NoOverwriteMoveTest, ASourceThatVanishesBeforeTheRenameIsAMissingPath) {
    Testing::writeFile(folder / "a");
    receiver->onStage(kAttempt, [&] { ::unlink((folder / "a").c_str()); });
    EXPECT_EQ(move(folder / "a", folder / "b"), NoOverwriteMoveOutcome::operationFailed("rename-path-missing"));
    EXPECT_TRUE(contains(onlyLine(), "stage=renameat2-noreplace code=rename-path-missing raw_errno=2"));
}

// Checks the mapping from a bare errno, without a move. Rows use symbolic names because some errno
// numbers differ between Linux architectures.
TEST(NoOverwriteErrnoTable, MapsBySymbolicName) {
    struct Row {
        int error;
        const char* code;
        NoOverwriteMoveCase kind;
    };
    // Several errors share operationFailed, so the code text is what tells a missing path from a
    // busy resource. The mapping sees nothing but the number: EINVAL counts as capability-limited
    // here, though move() reports it as rename-io-failure when a folder is moved into itself.
    for (const Row& row : {Row{EPERM, "permission-denied", NoOverwriteMoveCase::permissionDenied},
                           Row{EACCES, "permission-denied", NoOverwriteMoveCase::permissionDenied},
                           Row{ENOENT, "rename-path-missing", NoOverwriteMoveCase::operationFailed},
                           Row{ENOTDIR, "rename-path-missing", NoOverwriteMoveCase::operationFailed},
                           Row{EBUSY, "rename-resource-busy", NoOverwriteMoveCase::operationFailed},
                           Row{EEXIST, "target-occupied", NoOverwriteMoveCase::targetOccupied},
                           Row{ENOTEMPTY, "target-occupied", NoOverwriteMoveCase::targetOccupied},
                           Row{EXDEV, "cross-volume-unsupported", NoOverwriteMoveCase::crossVolumeUnsupported},
                           Row{ENOSPC, "disk-full", NoOverwriteMoveCase::diskFull},
                           Row{EDQUOT, "disk-full", NoOverwriteMoveCase::diskFull},
                           Row{EROFS, "read-only-volume", NoOverwriteMoveCase::readOnlyVolume},
                           Row{EOPNOTSUPP, "capability-limited", NoOverwriteMoveCase::capabilityLimited},
                           Row{ENOSYS, "capability-limited", NoOverwriteMoveCase::capabilityLimited},
                           Row{EINVAL, "capability-limited", NoOverwriteMoveCase::capabilityLimited},
                           Row{EIO, "rename-io-failure", NoOverwriteMoveCase::operationFailed},
                           Row{ELOOP, "rename-io-failure", NoOverwriteMoveCase::operationFailed}}) {
        EXPECT_EQ(LinuxNoOverwriteFileSystemEffect::errorCode(row.error), row.code) << row.error;
        const NoOverwriteMoveOutcome outcome = LinuxNoOverwriteFileSystemEffect::outcome(row.error);
        EXPECT_EQ(outcome.kind(), row.kind) << row.error;
        EXPECT_EQ(outcome.code(), row.code) << row.error;
    }
}

// Two separate tmpfs mounts make the kernel answer EXDEV (18). The source must stay where it is,
// which also shows that no copy and delete takes the place of the rename.
TEST_F(NoOverwriteMoveTest, RefusesAMoveAcrossTwoMounts) {
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    Testing::makeFolder(folder / "one");
    Testing::makeFolder(folder / "two");
    LQ_REQUIRE_DONE(folder.mountTmpfs(folder / "one"));
    LQ_REQUIRE_DONE(folder.mountTmpfs(folder / "two"));
    Testing::writeFile(folder / "one/a");

    EXPECT_EQ(move(folder / "one/a", folder / "two/a"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::crossVolumeUnsupported));
    EXPECT_TRUE(Testing::exists(folder / "one/a"));
    EXPECT_FALSE(Testing::exists(folder / "two/a"));
    // The mode is move-to-folder because source and target have different parents; a rename within
    // one folder is logged as in-place.
    EXPECT_TRUE(contains(onlyLine(), "mode=move-to-folder stage=renameat2-noreplace code=cross-volume-unsupported "
                                     "raw_errno=18"));
}

// The same folder is reachable twice, writable as "data" and read-only as "view". Moving through
// "view" gives EROFS (30) though the file system beneath accepts writes.
TEST_F(NoOverwriteMoveTest, RefusesAMoveOnAReadOnlyMount) {
    LQ_REQUIRE_ROOT("bind mounts need root");
    Testing::makeFolder(folder / "data");
    Testing::makeFolder(folder / "view");
    Testing::writeFile(folder / "data/a");
    LQ_REQUIRE_DONE(folder.bindMount(folder / "data", folder / "view", true));

    EXPECT_EQ(move(folder / "view/a", folder / "view/b"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::readOnlyVolume));
    EXPECT_TRUE(Testing::exists(folder / "data/a"));
    const std::string line = onlyLine();
    EXPECT_TRUE(contains(line, "code=read-only-volume raw_errno=30"));
    EXPECT_TRUE(contains(line, "volume_read_only=true"));
}

// Here the FUSE mount answers the exclusive rename with EINVAL (22). The move must stop there:
// falling back to a plain rename would succeed, but could replace an existing target.
TEST_F(NoOverwriteMoveTest, AFileSystemWithoutTheExclusiveRenameIsCapabilityLimitedNeverReplaced) {
    LQ_REQUIRE_ROOT("FUSE mounts need root here");
    Testing::makeFolder(folder / "data");
    Testing::makeFolder(folder / "fuse");
    Testing::writeFile(folder / "data/a", "A");
    LQ_REQUIRE_DONE(folder.mountBindfs(folder / "data", folder / "fuse"));

    EXPECT_EQ(move(folder / "fuse/a", folder / "fuse/b"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::capabilityLimited));
    EXPECT_EQ(Testing::readFile(folder / "data/a"), "A");
    // Looks at the folder behind the mount, so a rename that got through would show.
    EXPECT_FALSE(Testing::exists(folder / "data/b"));
    EXPECT_TRUE(contains(onlyLine(), "code=capability-limited raw_errno=22"));
}

// The kernel uses EINVAL (22) both for an unsupported flag and for a folder moved below itself.
// The effect has to tell them apart, or this mistake in the plan would be reported as a limit of
// the volume.
TEST_F(NoOverwriteMoveTest, AFolderMovedIntoItselfIsNotACapabilityLimit) {
    Testing::makeFolder(folder / "a");
    Testing::makeFolder(folder / "a/sub");
    EXPECT_EQ(move(folder / "a", folder / "a/sub/a"), NoOverwriteMoveOutcome::operationFailed("rename-io-failure"));
    EXPECT_TRUE(contains(onlyLine(), "code=rename-io-failure raw_errno=22"));
    EXPECT_TRUE(Testing::exists(folder / "a/sub"));
}

// All three moves fail with EPERM (1), so the errno cannot separate them. An immutable file gives
// source-locked; an immutable folder, or a file inside one, gives permission-denied.
TEST_F(NoOverwriteMoveTest, ImmutableItemsAreRefusedAndOnlyALockedFileCountsAsLocked) {
    Testing::writeFile(folder / "file");
    Testing::makeFolder(folder / "dir");
    Testing::makeFolder(folder / "frozen");
    Testing::writeFile(folder / "frozen/inner");
    LQ_REQUIRE_ROOT("setting the immutable attribute needs root");
    // The attribute comes last, because nothing could be created inside "frozen" once it is set.
    for (const char* name : {"file", "dir", "frozen"}) {
        // Returns an errno, 0 on success. A file system that refuses the attribute makes the test
        // impossible to run, not failed.
        if (int error = folder.makeImmutable(folder / name); error != 0) {
            LQ_CANNOT_RUN("the immutable attribute is refused here: " << std::system_category().message(error));
        }
    }

    EXPECT_EQ(move(folder / "file", folder / "file2"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::sourceLocked));
    EXPECT_EQ(move(folder / "dir", folder / "dir2"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::permissionDenied));
    EXPECT_EQ(move(folder / "frozen/inner", folder / "inner"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::permissionDenied));
    EXPECT_TRUE(Testing::exists(folder / "file") && Testing::exists(folder / "dir") &&
                Testing::exists(folder / "frozen/inner"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(contains(lines[0], "code=source-locked raw_errno=1"));
    EXPECT_TRUE(contains(lines[0], "source={metadata=available"));
    // The line shows the attribute that turned the plain EPERM into source-locked.
    EXPECT_TRUE(contains(lines[0], "user_locked=true"));
    EXPECT_TRUE(contains(lines[1], "code=permission-denied raw_errno=1"));
}

// An append-only file refuses a rename as an immutable one does, but is cleared another way, so
// it gets its own outcome. The scratch folder lies in /tmp, which takes the attribute on ext4 and
// on tmpfs of recent kernels; where the file system refuses it the test says so.
TEST_F(NoOverwriteMoveTest, AnAppendOnlyFileIsRefusedAsAppendOnlyNotAsPlainPermission) {
    Testing::writeFile(folder / "log", "A");
    LQ_REQUIRE_ROOT("setting the append-only attribute needs root");
    if (int error = folder.makeAppendOnly(folder / "log"); error != 0) {
        LQ_CANNOT_RUN("the append-only attribute is refused here: " << std::system_category().message(error));
    }

    // EPERM (1) once more, the same number as for locked and denied sources, so the outcome has to
    // come from the file's attribute.
    EXPECT_EQ(move(folder / "log", folder / "log2"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::sourceAppendOnly));
    EXPECT_EQ(Testing::readFile(folder / "log"), "A");
    EXPECT_FALSE(Testing::exists(folder / "log2"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(contains(lines[0], "code=source-append-only raw_errno=1"));
}

// Renaming needs write access to the folder, not to the file. With mode 0755 the other user can
// read the identity and pass the first checks, and then the rename itself is refused with EACCES
// (13).
TEST_F(NoOverwriteMoveTest, AnUnprivilegedUserWithoutWriteAccessIsDenied) {
    LQ_REQUIRE_ROOT("dropping to another user needs root");
    Testing::makeFolder(folder / "shared", 0755); // owned by root: readable, not writable, for others
    Testing::writeFile(folder / "shared/a", "A");
    ::chmod((folder / "shared/a").c_str(), 0644);
    // Planned with root's rights, before the switch of user, so only the move runs unprivileged.
    const NoOverwriteMoveRequest planned = request(folder / "shared/a", folder / "shared/b");
    const LinuxNoOverwriteFileSystemEffect moveEffect = effect();

    // The number tells which check failed: 10 for a wrong outcome, 11 for a missing or wrong
    // failure line, 0 when both are right.
    const int code = Testing::runAsUnprivilegedUser([&] {
        const NoOverwriteMoveOutcome result = moveEffect.move(planned);
        if (result != NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::permissionDenied)) return 10;
        return lines.size() == 1 && contains(lines[0], "code=permission-denied raw_errno=13") ? 0 : 11;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Testing::readFile(folder / "shared/a"), "A");
    EXPECT_FALSE(Testing::exists(folder / "shared/b"));
}

// Tries a link in three places: as the source itself, as the target's folder and as the source's
// folder. Only the first may move, and then the link moves, not what it points to.
TEST_F(NoOverwriteMoveTest, NeverFollowsASymbolicLink) {
    Testing::makeFolder(folder / "real");
    Testing::writeFile(folder / "real/inside", "I");
    ASSERT_EQ(::symlink((folder / "real").c_str(), (folder / "link").c_str()), 0);

    // A link as the source is moved as the link; what it points to stays.
    const NoOverwriteMoveOutcome moved = move(folder / "link", folder / "link2");
    ASSERT_EQ(moved.kind(), NoOverwriteMoveCase::moved) << moved.code();
    // The kind proves that the identity was read from the link and not from the folder behind it.
    EXPECT_EQ(moved.movedIdentity()->kind, FileObjectKind::symbolicLink);
    EXPECT_EQ(Testing::readFile(folder / "real/inside"), "I");

    // A link as the target's folder is refused; nothing lands where it points.
    Testing::writeFile(folder / "a", "A");
    const NoOverwriteMoveOutcome viaLink = move(folder / "a", folder / "link2/a");
    EXPECT_FALSE(viaLink.landed());
    EXPECT_EQ(viaLink.code(), "rename-path-missing"); // not a folder when the link is not followed
    EXPECT_FALSE(Testing::exists(folder / "real/a"));
    EXPECT_TRUE(Testing::exists(folder / "a"));

    // A link as the source's folder cannot even be read through.
    NoOverwriteMoveRequest throughLink = request(folder / "real/inside", folder / "real/moved");
    // The identity was taken through the real folder and only the path is swapped. If the link
    // were followed, the identity would match and the move would go through, so the error can only
    // come from the path.
    throughLink.source.url = folder / "link2/inside";
    EXPECT_THROW(effect().move(throughLink), std::system_error);
    EXPECT_TRUE(Testing::exists(folder / "real/inside"));
}

// Once the rename is done, a failed check must not suggest that nothing happened. The outcome is a
// failure, yet landed() is true and the line says published=true, so a caller knows that the file
// now has its new name.
TEST_F(NoOverwriteMoveTest, ALandedMoveIsNeverTurnedIntoAnErrorByALaterIdentityRead) {
    Testing::writeFile(folder / "a");
    auto reader = std::make_shared<Testing::FakeFileIdentityReader>();
    reader->failAt(1, EIO); // call 0 reads the source, call 1 the target after the rename

    // A starting value that differs from the expected outcome, needed because the assignment sits
    // inside the macro.
    NoOverwriteMoveOutcome result = NoOverwriteMoveOutcome::operationFailed("none");
    ASSERT_NO_THROW(result = effect(reader).move(request(folder / "a", folder / "b")));
    EXPECT_EQ(result, NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::postIdentityUnverifiable));
    EXPECT_TRUE(result.landed());
    EXPECT_TRUE(Testing::exists(folder / "b"));
    EXPECT_TRUE(contains(onlyLine(), "stage=verify-after-rename code=post-identity-unverifiable raw_errno=5 "
                                     "published=true"));
    // The rename's success is reported first and stays in the record; the failed check follows as
    // an event of its own.
    EXPECT_EQ(receiver->stages(), (std::vector{kAttempt, kSucceeded, kFailed}));
}

TEST_F(NoOverwriteMoveTest, AnotherObjectAtTheTargetAfterTheRenameIsReportedAsLanded) {
    Testing::writeFile(folder / "a");
    Testing::writeFile(folder / "other");
    auto reader = std::make_shared<Testing::FakeFileIdentityReader>();
    // Call 1 is the read after the rename. It answers with the identity of "other", as if someone
    // had swapped the file at "b"; on disk the move is ordinary.
    reader->answerAt(1, LinuxFileIdentityReader().identity(folder / "other"));

    const NoOverwriteMoveOutcome result = effect(reader).move(request(folder / "a", folder / "b"));
    EXPECT_EQ(result, NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::postIdentityChanged));
    EXPECT_TRUE(result.landed());
    // No system call failed, the two identities merely differ, so raw_errno is none.
    EXPECT_TRUE(contains(onlyLine(), "stage=verify-after-rename code=post-identity-changed raw_errno=none "
                                     "published=true"));
    EXPECT_EQ(receiver->stages(), (std::vector{kAttempt, kSucceeded, kFailed}));
}

// A target name that resolves to the source itself: on a case-insensitive volume that is a
// case-only rename, not an occupied name. The test volumes are case-sensitive, so a second
// hard link stands in for the other spelling; the kernel then refuses the final step, and the
// effect must put the source back under its own name.
TEST_F(NoOverwriteMoveTest, ACaseOnlyRenameIsTriedOnlyWhereTheVolumeFoldsCaseAndUndoneWhenRefused) {
    Testing::makeFolder(folder / "d");
    Testing::writeFile(folder / "d/Foo", "F");
    ASSERT_EQ(::link((folder / "d/Foo").c_str(), (folder / "d/foo").c_str()), 0);

    // The real probe: ext4 or tmpfs distinguish case, so the name is taken.
    EXPECT_EQ(move(folder / "d/Foo", folder / "d/foo"), NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::targetOccupied));
    // Refused by the first check, so the rename was not attempted.
    EXPECT_EQ(receiver->stages(), (std::vector{kFailed}));

    auto insensitive = std::make_shared<Testing::FakeVolumeCapabilityProbe>(
        Testing::FakeVolumeCapabilityProbe::caseInsensitive());
    const NoOverwriteMoveOutcome result =
        effect(nullptr, insensitive).move(request(folder / "d/Foo", folder / "d/foo"));
    // The volume is asked once here, because source and target turned out to be the same object.
    EXPECT_EQ(insensitive->calls(), 1);
    EXPECT_EQ(result, NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::targetOccupied));
    // Both names and nothing else: a temporary name left from the undone rename would appear in
    // this list.
    EXPECT_EQ(namesIn(folder / "d"), (std::vector<std::string>{"Foo", "foo"}));
    EXPECT_EQ(Testing::readFile(folder / "d/Foo"), "F");

    // Another object under the other spelling is occupied whatever the volume says.
    Testing::writeFile(folder / "d/Bar");
    Testing::writeFile(folder / "d/bar");
    EXPECT_EQ(effect(nullptr, insensitive).move(request(folder / "d/Bar", folder / "d/bar")),
              NoOverwriteMoveOutcome::failure(NoOverwriteMoveCase::targetOccupied));
    // Still 1: two different objects settle the matter before the volume has to be asked.
    EXPECT_EQ(insensitive->calls(), 1);
}

// Names that cannot be used are refused before the kernel sees them, so three failed events appear
// without an attempt.
TEST_F(NoOverwriteMoveTest, RefusesTargetNamesThatAreNotUTF8OrNotAName) {
    Testing::writeFile(folder / "a");
    // The byte 0xFF does not occur in valid UTF-8, though Linux file systems such as ext4 would
    // normally accept it in a name.
    EXPECT_EQ(move(folder / "a", folder / "b\xff"), NoOverwriteMoveOutcome::operationFailed("name-not-valid-utf8"));
    EXPECT_EQ(move(folder / "a", folder / ".."), NoOverwriteMoveOutcome::operationFailed("rename-io-failure"));
    // The length 4 keeps the zero byte and the "y" after it. Passed on as a C string the name
    // would end at "/x", and the file would land under a name nobody asked for.
    EXPECT_EQ(move(folder / "a", folder.path() + std::string("/x\0y", 4)),
              NoOverwriteMoveOutcome::operationFailed("rename-io-failure"));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a"}));
    EXPECT_EQ(receiver->stages(), (std::vector{kFailed, kFailed, kFailed}));
}

// Fixes the layout of a failure line and checks that it carries no file name or folder path; the
// item appears only as a 16-character hash.
TEST_F(NoOverwriteMoveTest, FailureLinesNameNeitherPathNorItem) {
    Testing::writeFile(folder / "secret-name");
    NoOverwriteMoveRequest planned = request(folder / "secret-name", folder / "missing-folder/x");
    // Without a request ID the line says request=none instead of leaving the field out.
    planned.requestID.reset();
    const NoOverwriteMoveOutcome result = effect().move(planned);
    EXPECT_EQ(result, NoOverwriteMoveOutcome::operationFailed("rename-path-missing"));
    const std::string line = onlyLine();
    EXPECT_TRUE(line.starts_with("failure-context request=none item=" + RenameFailureContextV1::itemHash("item-1") +
                                 " mode=move-to-folder stage=rename-preflight code=rename-path-missing raw_errno=2 "
                                 "published=false source={metadata=available"));
    // The parent folder is what is missing: the source's metadata is available, while reading the
    // target's parent gave errno 2.
    EXPECT_TRUE(contains(line, "target_parent={metadata=unknown metadata_errno=2}"));
    EXPECT_FALSE(contains(line, "secret"));
    EXPECT_FALSE(contains(line, folder.path()));
    EXPECT_EQ(RenameFailureContextV1::itemHash("item-1").size(), 16u);

    planned.itemID.reset();
    effect().move(planned);
    // Takes the last line because the first move has already written one.
    EXPECT_TRUE(contains(lines.back(), "item=none"));
    EXPECT_FALSE(receiver->events().back().itemID());
}

} // namespace
} // namespace LQBatchRename::Infrastructure
