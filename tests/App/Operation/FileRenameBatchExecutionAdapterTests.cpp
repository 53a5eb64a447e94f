/*
 * Runs the batch rename adapter against real files in a temporary folder and checks that each
 * item's reported result agrees with what is on disk. A test creates files, prepares items into a
 * map, publishes that map to the shared store under the request ID, and only then runs items by
 * ID; the adapter finds the prepared item through that request ID. Where files must survive, a
 * tree snapshot taken between publishing and running is compared with the tree afterwards. Fakes
 * for identity reads, volume capabilities and system calls inject the faults that a real disk
 * would rarely produce. The last test needs none of this and checks that the staged variant
 * refuses its steps.
 */
#include "App/Operation/FileRename/FileRenameBatchExecutionAdapterV1.h"

#include "App/Operation/FileRename/FailClosedFileRenameStagingV1.h"
#include "App/Operation/Rename/RenameIdentityTextV1.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "support/LinuxRenameEffect.h"
#include "support/FaultLoop.h"
#include "support/FakeFileSystemCalls.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "support/RealFileSystemFixtures.h"
#include "support/FakeVolumeCapabilityProbe.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "support/RequiredEnvironment.h"
#include "support/FakeFileIdentityReader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>

namespace LQBatchRename {
namespace {

using ::LQBatchRename::TestSupport::forEachFailingCall;

using namespace Infrastructure;
using BatchRenameCore::CoordinatorItemExecutionV1;
using BatchRenameCore::DigestV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::UUID;
using Testing::makeFolder;
using Testing::readFile;
using Testing::TemporaryFolder;
using Testing::writeFile;
using Mode = FileProcessingModeV1;
using Policy = FileProcessingConflictPolicyV1;

// No file lost, none overwritten, contents unchanged: every file of the tree when the checker
// was made (by inode) is still somewhere in the tree with its content, and every file that is new
// is a copy of one of them. Folders given as `ignored` (the evidence store) are left out.
class TreeInvariant {
public:
    // The snapshot is taken here, so the starting files must exist before the checker is built.
    // Ignored folders are matched as whole path strings, so they must be spelled as the scan
    // builds them: the root, a slash, then the name.
    explicit TreeInvariant(std::string root, std::set<std::string> ignored = {})
        : m_root(std::move(root)), m_ignored(std::move(ignored)) {
        m_before = scan();
    }
    // Files that others created in the meantime belong to the tree from now on.
    void adopt() {
        // emplace leaves inodes that are already known untouched. Adopting therefore adds
        // newcomers but does not excuse an original file that was lost or edited in the meantime.
        for (auto& [inode, entry] : scan()) m_before.emplace(inode, entry);
    }
    ::testing::AssertionResult holds() const {
        // Paths are not compared, because a rename keeps the inode and changes only the path. A
        // file that was overwritten shows up as an inode that is gone.
        const auto after = scan();
        std::set<std::string> contents;
        for (const auto& [inode, entry] : m_before) {
            const auto found = after.find(inode);
            if (found == after.end()) return ::testing::AssertionFailure() << "lost or overwritten: " << entry.path;
            if (found->second.content != entry.content) {
                return ::testing::AssertionFailure() << "content changed: " << found->second.path;
            }
            // Only contents from the snapshot are collected, so the second loop can accept a new
            // inode solely as a copy of a file that was there before.
            contents.insert(entry.content);
        }
        for (const auto& [inode, entry] : after) {
            // A copy gets an inode of its own: copying c.txt to c2.txt adds an unknown inode whose
            // content "copied" is in the set and passes, while a half-written file would match
            // nothing and be reported.
            if (!m_before.contains(inode) && !contents.contains(entry.content)) {
                return ::testing::AssertionFailure() << "unexpected file: " << entry.path;
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    struct Entry {
        std::string path;
        std::string content;
    };
    // Keyed by inode, so two hard links to one file become a single entry holding whichever path
    // was read first. Inode numbers are unique only within one file system, so the tree must not
    // span several.
    std::map<ino_t, Entry> scan() const {
        std::map<ino_t, Entry> out;
        scanInto(m_root, out);
        return out;
    }
    void scanInto(const std::string& folder, std::map<ino_t, Entry>& out) const {
        DIR* dir = ::opendir(folder.c_str());
        // A folder that cannot be opened is skipped silently; if it could be read for the
        // snapshot, its files are then reported as lost.
        if (!dir) return;
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "/" + name;
            if (m_ignored.contains(path)) continue;
            struct stat st {};
            // lstat does not follow symbolic links, so a link to a folder is recorded as an entry
            // instead of being descended into, which also rules out endless loops through links.
            if (::lstat(path.c_str(), &st) != 0) continue;
            // Folders themselves are not recorded, so creating or removing an empty one does not
            // affect the check. An unreadable file gets a fixed marker as content and compares
            // equal as long as it stays unreadable.
            if (S_ISDIR(st.st_mode)) scanInto(path, out);
            else out.emplace(st.st_ino, Entry{path, readFile(path).value_or("<unreadable>")});
        }
        ::closedir(dir);
    }

    std::string m_root;
    std::set<std::string> m_ignored;
    std::map<ino_t, Entry> m_before;
};

// Holds one request with its prepared items and the collaborators handed to the adapter. Tests
// change the fakes between runs and read the store and the evidence afterwards, which works
// because these objects are shared with the adapter.
class FileRenameAdapter : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    TemporaryFolder tmp;
    std::string root = tmp / "files";
    // Lies beside the files folder, not in it, so evidence files do not appear in a tree check of
    // that folder.
    std::string evidenceFolder = tmp / "evidence";
    std::shared_ptr<FileRenamePreparedItemStoreV1> store = std::make_shared<FileRenamePreparedItemStoreV1>();
    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> evidence =
        std::make_shared<FoundationOperationRecoveryEvidenceStoreV1>(evidenceFolder, LinuxFileSystemCalls::shared());
    // Given to both the adapter and the rename effect, so a hook or a failing path set here
    // reaches either one. Preparing items and the expectations use the real reader and are not
    // disturbed by it.
    std::shared_ptr<Testing::FakeFileIdentityReader> reader = std::make_shared<Testing::FakeFileIdentityReader>();
    // Null unless a test sets it. The value is passed on when an adapter is built, so it has to be
    // set before the run that should see it.
    std::shared_ptr<const VolumeCapabilityProbing> caseProbe;
    UUID requestID = UUID::random();
    // Filled by prepare() and handed to the store by publish(); an item added later is unknown to
    // the adapter until the next publish().
    FileRenamePreparedItemStoreV1::ItemMap items;
    // Each prepared item's source and final target references, as its plan item carries them.
    std::map<std::string, std::pair<std::string, std::string>> references;

    void SetUp() override { makeFolder(root); }

    std::string file(const std::string& relative, const std::string& content) {
        writeFile(root + "/" + relative, content);
        return root + "/" + relative;
    }

    // Bookmark and identity are taken from the file as it is now, so the file must exist at this
    // point. Deleting it later is how a test gets a grant that no longer resolves.
    FileAccessGrant grantFor(const std::string& path) const {
        return FileAccessGrant(UUID::random(), FileAccessGrantKind::ordinaryBookmark,
                               LinuxFileBookmarks().bookmarkData(path, BookmarkCreationOption::none),
                               LinuxFileIdentityReader().identity(path));
    }

    // Prepares one item as the planner would: `targetFolder` empty means in place.
    FileRenamePreparedItemStoreV1::Item& prepare(const std::string& itemID, const std::string& source,
                                                 const std::string& newName, Mode mode = Mode::inPlace,
                                                 Policy policy = Policy::noOverwrite,
                                                 const std::string& targetFolder = {}) {
        const LinuxFileIdentityReader real;
        // In place means the source's own folder: for /t/files/a.txt everything before the last
        // slash is kept, giving /t/files.
        const std::string folder = targetFolder.empty() ? source.substr(0, source.rfind('/')) : targetFolder;
        const StableFileIdentity identity = real.identity(source);
        // The initialisers are positional and must follow the field order of the item. The digest
        // records the content at planning time, which is what later exposes an edited source. The
        // transfer mode is noOp only if source and target paths are identical, as for same.txt to
        // same.txt; moves and copies to a folder also get sameVolumeAtomic.
        FileRenamePreparedItemStoreV1::Item item{
            grantFor(source),
            source,
            folder + "/" + newName,
            identity,
            *real.identity(folder).volume,
            LinuxFileContentDigestV1::digest(source, LinuxFileSystemCalls::shared()),
            source == folder + "/" + newName ? FileRenameTransferMode::noOp : FileRenameTransferMode::sameVolumeAtomic,
            mode,
            policy,
            nullptr,
            std::nullopt,
        };
        // The two references are random and differ from each other, so evidence can be looked up
        // from either side without a test relying on a fixed name. Preparing an ID again replaces
        // both them and the item.
        references.insert_or_assign(itemID, std::pair{"source:" + UUID::random().lowercaseString(),
                                                      "final:" + UUID::random().lowercaseString()});
        // Refers to the entry in the map, so a test can alter a field, such as the transfer mode,
        // before it calls publish().
        return items.insert_or_assign(itemID, std::move(item)).first->second;
    }

    void publish() { store->storePreview(requestID, items, BatchRenameCore::RenameRulePipeline{}); }

    // Without explicit calls the real Linux ones are used, and the adapter and its rename effect
    // get the same object, so a fake counts the calls of both in one sequence. The calls are
    // passed by plain pointer and reference and must outlive the adapter. The clock returns a
    // constant, which keeps results independent of the time of the run.
    FileRenameBatchExecutionAdapterV1 adapter(std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> evidenceStore,
                                              FileSystemCalling* calls = nullptr) {
        return FileRenameBatchExecutionAdapterV1(
            store, std::move(evidenceStore),
            FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1::disabled()),
            BatchRenameCore::RenameDiagnosticsV1::disabled(),
            FileRenameBatchExecutionAdapterV1::Environment{
                reader, caseProbe, [] { return std::int64_t{1'700'000'000'000}; },
                calls ? calls : &Infrastructure::LinuxFileSystemCalls::shared(),
                TestSupport::linuxRenameEffect(calls ? *calls : Infrastructure::LinuxFileSystemCalls::shared(), reader,
                                               BatchRenameCore::RenameDiagnosticsV1::disabled(), caseProbe)});
    }

    CoordinatorItemExecutionV1 run(const std::string& itemID, std::optional<std::string> authorizedItem = std::nullopt) {
        // Builds a fresh adapter for each item, so what one item leaves for the next has to pass
        // through the store, the evidence, the fakes or the disk. It also picks up a probe that
        // was set since the last run.
        return run(adapter(evidence), itemID, std::move(authorizedItem));
    }
    CoordinatorItemExecutionV1 run(FileRenameBatchExecutionAdapterV1 used, const std::string& itemID,
                                   std::optional<std::string> authorizedItem = std::nullopt) {
        // Carries the same request ID that publish() used; with another one the prepared item
        // would not be found.
        const BatchRenameCore::OperationRequestV1 request(
            requestID, BatchRenameCore::OperationEntrypointV1::gui, "rename-file", {}, BatchRenameCore::OperationModeV1::execute,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, DigestV1::sha256("payload"));
        BatchRenameCore::JSONObject fields;
        // An item without references gets a plan item with empty fields. This is a deliberate
        // input of the refusal test, so it must not be turned into an assertion here.
        if (const auto found = references.find(itemID); found != references.end()) {
            fields.emplace("source_reference", found->second.first);
            fields.emplace("final_target_reference", found->second.second);
        }
        const BatchRenameCore::BatchPlanItemV1 planItem(itemID, BatchRenameCore::PlanItemEligibilityV1::eligible,
                                                        std::move(fields));
        // Names the item being run unless the caller gives another ID, which is how a mismatch
        // between plan and authorization is produced.
        const BatchRenameCore::JournalSideEffectAuthorizationV1 authorization{
            UUID::random(), authorizedItem.value_or(itemID), 1, DigestV1::sha256("record")};
        return used.execute(request, planItem, authorization);
    }

    // Whether the item's evidence was written under its final target reference.
    bool hasEvidence(const std::string& itemID) const {
        // Looks for the file under the second reference, the final target. Tests that read the
        // record's contents go through the first one, the source reference.
        return references.contains(itemID) && Testing::exists(evidence->fileURL(references.at(itemID).second));
    }
};

// The expected identity is read from the disk at the given path, so the result has to name the
// file that is really there and not merely a plausible one. Undo is not offered for an item that
// changed nothing, hence the flag.
void expectCommitted(const CoordinatorItemExecutionV1& result, const std::string& name, const std::string& path,
                     bool undoable = true) {
    EXPECT_EQ(result.state, ResultItemStateV1::committed) << result.errorCode.value_or("");
    EXPECT_EQ(result.finalName, name);
    EXPECT_EQ(result.finalIdentity, renameIdentityText(LinuxFileIdentityReader().identity(path)));
    EXPECT_EQ(result.undoEligible, undoable);
    EXPECT_FALSE(result.retryEligible);
    EXPECT_FALSE(result.redoEligible);
}

// A failed item offers neither undo nor redo; only whether it may be retried depends on the error.
void expectFailed(const CoordinatorItemExecutionV1& result, const std::string& code, bool retry) {
    EXPECT_EQ(result.state, ResultItemStateV1::failed);
    EXPECT_EQ(result.errorCode, code);
    EXPECT_EQ(result.retryEligible, retry);
    EXPECT_FALSE(result.undoEligible);
    EXPECT_FALSE(result.redoEligible);
}

TEST_F(FileRenameAdapter, RenamesInPlaceWritesEvidenceFirstAndRecordsWhereEachFileEndedUp) {
    const std::string a = file("a.txt", "A");
    const std::string same = file("same.txt", "S");
    const std::string stale = file("stale.txt", "T");
    prepare("rename", a, "b.txt");
    prepare("already", same, "same.txt");
    // Planned when the file already had its name; since then a rename is needed after all.
    prepare("stale-no-op", stale, "fresh.txt").transferMode = FileRenameTransferMode::noOp;
    // Publishing comes after the transfer mode was changed above, so the store holds the stale
    // noOp although stale.txt and fresh.txt differ.
    publish();
    TreeInvariant invariant(root);

    expectCommitted(run("rename"), "b.txt", root + "/b.txt");
    // Already having the wanted name counts as committed, but there is nothing to undo and, as
    // checked below, no evidence is written.
    expectCommitted(run("already"), "same.txt", same, false);
    expectCommitted(run("stale-no-op"), "fresh.txt", root + "/fresh.txt");

    EXPECT_EQ(readFile(root + "/b.txt"), "A");
    EXPECT_EQ(readFile(root + "/fresh.txt"), "T");
    EXPECT_FALSE(Testing::exists(a));
    EXPECT_FALSE(Testing::exists(stale));
    EXPECT_TRUE(invariant.holds());

    EXPECT_EQ(store->item(requestID, "rename")->targetURL, root + "/b.txt");
    EXPECT_TRUE(store->item(requestID, "rename")->isCommitted());
    // The outdated noOp did not keep the file from being renamed: the stored target is the new
    // name, and evidence exists as for an ordinary rename.
    EXPECT_EQ(store->item(requestID, "stale-no-op")->targetURL, root + "/fresh.txt");
    EXPECT_TRUE(hasEvidence("rename"));
    EXPECT_TRUE(hasEvidence("stale-no-op"));
    EXPECT_FALSE(hasEvidence("already"));
    // Looked up by the source reference while hasEvidence() used the target reference, so both are
    // shown to lead to this item's evidence.
    const auto record = evidence->record(references.at("rename").first);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sourceURL, a);
    EXPECT_EQ(record->targetURL, root + "/b.txt");
    EXPECT_FALSE(record->sourcePreserved);
}

TEST_F(FileRenameAdapter, MovesAndCopiesIntoADestinationFolder) {
    // The destination lies inside the root so that the tree check sees both ends of a move;
    // outside it, a moved file would look lost.
    const std::string destination = root + "/out";
    makeFolder(destination);
    const std::string moved = file("m.txt", "moved");
    const std::string copied = file("c.txt", "copied");
    prepare("move", moved, "m2.txt", Mode::moveToFolder, Policy::noOverwrite, destination);
    prepare("copy", copied, "c2.txt", Mode::copyToFolder, Policy::noOverwrite, destination);
    publish();
    TreeInvariant invariant(root);

    expectCommitted(run("move"), "m2.txt", destination + "/m2.txt");
    expectCommitted(run("copy"), "c2.txt", destination + "/c2.txt");

    EXPECT_FALSE(Testing::exists(moved));
    EXPECT_EQ(readFile(copied), "copied");
    EXPECT_EQ(readFile(destination + "/c2.txt"), "copied");
    EXPECT_TRUE(invariant.holds());
    EXPECT_EQ(store->item(requestID, "copy")->targetURL, destination + "/c2.txt");
    // A copy is a new file, so the committed identity must be that of the copy and not of the
    // source, which still exists.
    EXPECT_EQ(store->item(requestID, "copy")->committedIdentity, LinuxFileIdentityReader().identity(destination + "/c2.txt"));
    // The record tells a move from a copy by this flag: after a move the source path is empty,
    // after a copy the original is still there.
    EXPECT_FALSE(evidence->record(references.at("move").first)->sourcePreserved);
    EXPECT_TRUE(evidence->record(references.at("copy").first)->sourcePreserved);
}

TEST_F(FileRenameAdapter, ATargetCreatedDuringTheBatchIsNeverOverwritten) {
    const std::string one = file("1.txt", "one");
    const std::string two = file("2.txt", "two");
    const std::string three = file("3.txt", "three");
    const std::string four = file("4.txt", "four");
    prepare("one", one, "x.txt");
    prepare("two", two, "y.txt");
    prepare("three", three, "z.txt", Mode::inPlace, Policy::automaticRename);
    prepare("four", four, "w.txt");
    publish();
    TreeInvariant invariant(root);

    expectCommitted(run("one"), "x.txt", root + "/x.txt");
    // Between two items someone takes the next target, and another name for the item after.
    writeFile(root + "/y.txt", "intruder");
    writeFile(root + "/z.txt", "intruder too");
    // Adopted before the next item runs, so overwriting either newcomer would count as a lost
    // file.
    invariant.adopt();
    // Under noOverwrite a taken name is a failure that may be retried, since the name can become
    // free again.
    expectFailed(run("two"), "target-occupied", true);
    // Under automaticRename the adapter looks for a free name instead: z.txt is taken, so the file
    // becomes z(1).txt.
    expectCommitted(run("three"), "z(1).txt", root + "/z(1).txt");
    // And one more right between the checks and the rename itself.
    reader->hookPath = root;
    // The hook creates w.txt while the item is already running, so an earlier look at the target
    // cannot have seen it and the rename itself has to refuse.
    reader->before = [&] { writeFile(root + "/w.txt", "late intruder"); };
    const CoordinatorItemExecutionV1 late = run("four");
    // The late file exists only after the run, so it is adopted here. Had it been overwritten, no
    // snapshot would have known it; the check of its content below is what covers that case.
    invariant.adopt();
    expectFailed(late, "target-occupied", true);

    EXPECT_EQ(readFile(root + "/y.txt"), "intruder");
    EXPECT_EQ(readFile(root + "/z.txt"), "intruder too");
    EXPECT_EQ(readFile(root + "/w.txt"), "late intruder");
    EXPECT_EQ(readFile(two), "two");
    EXPECT_EQ(readFile(four), "four");
    EXPECT_FALSE(store->item(requestID, "two")->isCommitted());
    EXPECT_FALSE(store->item(requestID, "four")->isCommitted());
    EXPECT_TRUE(invariant.holds());
}

TEST_F(FileRenameAdapter, RefusesItemsWhoseSourceOrPreviewIsGoneOrChanged) {
    const std::string vanished = file("vanished.txt", "v");
    const std::string edited = file("edited.txt", "before");
    const std::string staged = file("staged.txt", "s");
    prepare("vanished", vanished, "v2.txt");
    prepare("edited", edited, "e2.txt");
    // A staged transfer has no registered staging artifact here, so the item is expected to end in
    // a recovery code instead of falling back to a direct rename.
    prepare("staged", staged, "s2.txt").transferMode = FileRenameTransferMode::sameVolumeStaged;
    prepare("other-authorization", file("o.txt", "o"), "o2.txt");
    // A plan item that carries no references names no evidence the rename could be recovered from.
    prepare("unreferenced", file("u.txt", "u"), "u2.txt");
    // Only the references are removed; the item itself is still published, so the refusal comes
    // from the missing references alone.
    references.erase("unreferenced");
    publish();
    ::unlink(vanished.c_str());
    // Both "before" and "after!" are six bytes long, so comparing sizes would not reveal the edit;
    // the content has to be compared.
    writeFile(edited, "after!");
    // Taken after the deletion and the edit, which makes them part of the starting state instead
    // of violations.
    TreeInvariant invariant(root);

    // The grant no longer resolves because the source is gone: the item fails as a missing source.
    expectFailed(run("vanished"), "source-missing", true);
    expectFailed(run("edited"), "source-content-changed", false);
    expectFailed(run("staged"), "recovery-required-registration-mismatch", false);
    // The prepared item is valid; only the authorization names a different one, and that alone
    // must stop the rename.
    expectFailed(run("other-authorization", "someone-else"), "recovery-required-authorization-item-mismatch", false);
    expectFailed(run("never-prepared"), "preview-state-missing", false);
    expectFailed(run("unreferenced"), "preview-state-missing", false);

    EXPECT_TRUE(invariant.holds());
    EXPECT_FALSE(Testing::exists(root + "/v2.txt"));
    EXPECT_FALSE(Testing::exists(root + "/e2.txt"));
    EXPECT_FALSE(Testing::exists(root + "/s2.txt"));
    EXPECT_FALSE(Testing::exists(root + "/u2.txt"));
    EXPECT_FALSE(hasEvidence("edited"));
    // The ID that was never prepared is left out because the store has no item to ask about.
    for (const char* id : {"vanished", "edited", "staged", "other-authorization", "unreferenced"}) {
        EXPECT_FALSE(store->item(requestID, id)->isCommitted()) << id;
    }
}

// Every item of a batch writes its evidence into the same folder, so a write that fails ends the
// batch (batchResourceFailed) before the rename; a full disk names itself.
TEST_F(FileRenameAdapter, AnEvidenceStoreThatCannotWriteStopsTheBatchBeforeTheRename) {
    struct Case {
        const char* name;
        std::string code;
        int rawErrno;
    };
    // The codes differ because only a full disk has a code of its own; the other error is reported
    // as a general write failure. The errno is passed along in both cases.
    for (const Case& c : {Case{"FolderIsAFile", "recovery-evidence-write-failed", ENOTDIR},
                          Case{"OutOfInodes", "disk-full", ENOSPC}}) {
        SCOPED_TRACE(c.name);
        const std::string source = file(std::string(c.name) + ".txt", "A");
        prepare(c.name, source, std::string(c.name) + "-renamed.txt");
        publish();
        std::string folder;
        if (c.rawErrno == ENOTDIR) {
            // A regular file stands where a parent folder is needed, so creating anything below it
            // fails with ENOTDIR, for root as well.
            writeFile(tmp / "not-a-folder", "x");
            folder = tmp / "not-a-folder/evidence";
        } else {
            // Only the second case needs root. It comes last, so the first one has been checked by
            // the time this requirement is evaluated.
            LQ_REQUIRE_ROOT("needs root to mount tmpfs");
            folder = tmp / "small";
            makeFolder(folder, 0700);
            // The root folder takes the only inode: no evidence file can be created.
            const std::string reason = tmp.mountTmpfs(folder, "size=1m,nr_inodes=1,mode=0700");
            LQ_REQUIRE(reason.empty(), reason);
        }
        try {
            // The run is expected to throw. A returned result, even a failed one, would let the
            // batch go on to the next item, so reaching the line after it is an error.
            run(adapter(std::make_shared<FoundationOperationRecoveryEvidenceStoreV1>(folder, LinuxFileSystemCalls::shared())), c.name);
            ADD_FAILURE() << "the item ran without its evidence";
        } catch (const BatchRenameCore::BatchExecutionErrorV1& error) {
            EXPECT_EQ(error, BatchRenameCore::BatchExecutionErrorV1::batchResourceFailed(c.code, c.rawErrno));
        }
        EXPECT_EQ(readFile(source), "A");
        EXPECT_FALSE(Testing::exists(root + "/" + c.name + "-renamed.txt"));
    }
}

TEST_F(FileRenameAdapter, PermissionDeniedIsARetryableFailureThatChangesNothing) {
    LQ_REQUIRE_ROOT("needs root to drop to an unprivileged user");
    const std::string a = file("a.txt", "A");
    ::chmod(a.c_str(), 0644);
    ::chmod(root.c_str(), 0755); // owned by root: others may read, not rename
    prepare("a", a, "b.txt");
    publish();
    TreeInvariant invariant(root);

    // The outcome comes back as a number, so each wrong answer has its own: 1 for the state, 2 for
    // the error code, 3 for the flags, and 0 when everything matches.
    const int code = Testing::runAsUnprivilegedUser([&] {
        // No evidence store is passed, so the denial expected here is that of the rename and not
        // one met while writing evidence.
        const CoordinatorItemExecutionV1 result = run(adapter(nullptr), "a");
        if (result.state != ResultItemStateV1::failed) return 1;
        if (result.errorCode != "rename-permission-denied") return 2;
        return result.retryEligible && !result.undoEligible ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(invariant.holds());
    EXPECT_EQ(readFile(a), "A");
}

TEST_F(FileRenameAdapter, ACaseOnlyRenameIsNotAConflict) {
    // Case-sensitive volume: the other spelling is simply free.
    const std::string photo = file("photo.txt", "P");
    // With automaticRename a wrongly detected conflict would not fail but quietly produce
    // Photo(1).txt, which the expected name below would expose.
    prepare("case", photo, "Photo.txt", Mode::inPlace, Policy::automaticRename);
    // Case-insensitive volume (as the probe says): the other spelling resolves to the file
    // itself, shown here by a second link; it must not be taken as occupied and get "(1)".
    const std::string note = file("Note.txt", "N");
    // Both spellings now lead to the same inode, which is what looking up either name gives on a
    // case-insensitive volume.
    ASSERT_EQ(::link(note.c_str(), (root + "/note.txt").c_str()), 0);
    prepare("folded", note, "note.txt", Mode::inPlace, Policy::automaticRename);
    publish();
    TreeInvariant invariant(root);

    expectCommitted(run("case"), "Photo.txt", root + "/Photo.txt");
    EXPECT_FALSE(Testing::exists(photo));

    auto probe = std::make_shared<Testing::FakeVolumeCapabilityProbe>(Testing::FakeVolumeCapabilityProbe::caseInsensitive());
    // Set only now, so the first item ran without a probe and the next run builds an adapter that
    // has this one.
    caseProbe = probe;
    const CoordinatorItemExecutionV1 folded = run("folded");
    // Shows that the volume was actually asked; without this the test could pass with the probe
    // ignored.
    EXPECT_GE(probe->calls(), 1);
    // The kernel, being case-sensitive after all, refuses the last step; the file keeps its name.
    expectFailed(folded, "target-occupied", true);
    EXPECT_FALSE(Testing::exists(root + "/note(1).txt"));
    EXPECT_EQ(readFile(note), "N");
    EXPECT_TRUE(invariant.holds());
}

TEST_F(FileRenameAdapter, ARenameThatHappenedIsNeverReportedAsARetryableFailure) {
    const std::string a = file("a.txt", "A");
    const std::string m = file("m.txt", "M");
    makeFolder(root + "/out");
    prepare("in-place", a, "b.txt");
    prepare("move", m, "m.txt", Mode::moveToFolder, Policy::noOverwrite, root + "/out");
    publish();
    TreeInvariant invariant(root);
    // Nothing can read an identity at the targets any more.
    reader->failing = {root + "/b.txt", root + "/out/m.txt"};

    const CoordinatorItemExecutionV1 inPlace = run("in-place");
    // Retrying is ruled out because the source name is already gone; the recovery code marks a
    // file that has moved but could not be confirmed.
    expectFailed(inPlace, "recovery-required-final-identity-changed", false);
    EXPECT_EQ(readFile(root + "/b.txt"), "A");
    // Although the result says failed, the store must point to the new path, since that is where
    // the file now is.
    EXPECT_EQ(store->item(requestID, "in-place")->targetURL, root + "/b.txt");
    EXPECT_TRUE(store->item(requestID, "in-place")->isCommitted());

    const CoordinatorItemExecutionV1 moved = run("move");
    expectFailed(moved, "recovery-required-final-identity-unverifiable", false);
    EXPECT_EQ(readFile(root + "/out/m.txt"), "M");
    EXPECT_EQ(store->item(requestID, "move")->targetURL, root + "/out/m.txt");
    EXPECT_TRUE(invariant.holds());
}

// Every call the adapter makes through the calls (digesting the source, resolving and looking at
// the target and its folder, the free-name search, the verified copy) fails in turn, one run per
// failing call over a rename, a move and a copy onto a taken name. Each item either commits with
// its file where the result says, or fails (or throws the error of the system before anything
// moved) with its file where it was; nothing is lost or overwritten and no partial file is left.
TEST_F(FileRenameAdapter, AFailureAtEachCallLeavesEveryFileWhereItsResultSays) {
    std::set<std::string> failedCalls;
    // Run n makes the call with index n in the log fail, counted across the three items together.
    // Preparing uses the real calls and so does not shift the count.
    forEachFailingCall<Testing::FakeFileSystemCalls>(EIO, [&](Testing::FakeFileSystemCalls& calls, int n) {
        // Each run gets its own folder, request ID and items, so files or stored results of an
        // earlier run cannot satisfy the checks of this one. The number in the contents serves the
        // same end: run 12 expects "renamed 12".
        root = tmp / ("run" + std::to_string(n));
        const std::string destination = root + "/out";
        makeFolder(root);
        makeFolder(destination);
        requestID = UUID::random();
        items.clear();
        const std::string tag = std::to_string(n);
        const std::map<std::string, std::string> sources{{"rename", file("r.txt", "renamed " + tag)},
                                                         {"move", file("m.txt", "moved " + tag)},
                                                         {"copy", file("c.txt", std::string(300'000, 'c') + tag)}};
        // Takes the name the copy wants, so the search for a free name is part of what can fail.
        writeFile(destination + "/c2.txt", "already there " + tag);
        prepare("rename", sources.at("rename"), "r2.txt");
        prepare("move", sources.at("move"), "m2.txt", Mode::moveToFolder, Policy::noOverwrite, destination);
        prepare("copy", sources.at("copy"), "c2.txt", Mode::copyToFolder, Policy::automaticRename, destination);
        publish();
        std::map<std::string, std::string> contents;
        // Read before anything runs, because two of the three sources are expected to leave their
        // paths.
        for (const auto& [id, path] : sources) contents[id] = *readFile(path);
        TreeInvariant invariant(root);

        // One adapter serves the three items, so an error in one must not spoil the handling of
        // those after it.
        const FileRenameBatchExecutionAdapterV1 used = adapter(evidence, &calls);
        for (const std::string id : {"rename", "move", "copy"}) {
            SCOPED_TRACE(id);
            const std::string& source = sources.at(id);
            std::optional<CoordinatorItemExecutionV1> result;
            try {
                result = run(used, id);
            } catch (const std::system_error& error) {
                // Only the injected error may escape. The result then stays empty, and control
                // reaches the check that the source is still in place.
                EXPECT_EQ(error.code().value(), EIO);
            }
            if (result && result->state == ResultItemStateV1::committed) {
                const std::string target = store->item(requestID, id)->targetURL;
                EXPECT_EQ(readFile(target), contents.at(id));
                // After a commit the source must be gone for the rename and the move, and still
                // there for the copy.
                EXPECT_EQ(Testing::exists(source), id == "copy");
                EXPECT_EQ(result->finalName, target.substr(target.rfind('/') + 1));
                if (id == "copy") {
                    // A free name; one whose check failed counts as taken and the search goes on.
                    EXPECT_TRUE(target.starts_with(destination + "/c2(") && target.ends_with(").txt")) << target;
                }
                continue;
            }
            if (result) {
                EXPECT_EQ(result->state, ResultItemStateV1::failed);
                EXPECT_FALSE(result->undoEligible);
                // Only the copy may end this way: an injected failure can hit the checks that
                // follow its publication, when the new file already exists under its final name.
                if (result->errorCode->starts_with("recovery-required-")) {
                    // A copy published and then unproven stays at its target for recovery.
                    EXPECT_EQ(id, "copy") << *result->errorCode;
                    EXPECT_EQ(readFile(destination + "/c2(1).txt"), contents.at(id));
                    continue;
                }
            }
            EXPECT_EQ(readFile(source), contents.at(id)) << "a failed item leaves its file where it was";
        }
        // The log is indexed by n, which gives the name of the call that failed in this run. The
        // names are gathered over the runs for the check at the end.
        if (calls.failures() > 0) failedCalls.insert(calls.log().at(static_cast<std::size_t>(n)));
        EXPECT_TRUE(invariant.holds());
        EXPECT_EQ(readFile(destination + "/c2.txt"), "already there " + tag);
        // No failure means n lies beyond the last call, so this is an undisturbed run: the items
        // must commit at their planned names, the copy at c2(1).txt because c2.txt is taken.
        if (calls.failures() == 0) {
            EXPECT_EQ(readFile(root + "/r2.txt"), contents.at("rename"));
            EXPECT_EQ(readFile(destination + "/m2.txt"), contents.at("move"));
            EXPECT_EQ(readFile(destination + "/c2(1).txt"), contents.at("copy"));
            return;
        }
    }, 500);
    // Guards against a test that passes for lack of failures: if the adapter stopped making one of
    // these calls through the interface, its name would be missing here.
    for (const char* call : {"statAt", "read", "resolvePath", "openAt", "fsync", "renameAt2"}) {
        EXPECT_TRUE(failedCalls.contains(call)) << call;
    }
}

// The paths do not exist, so a step that tried to use them would have nothing to work on. Steps
// that act answer capabilityLimited and inspections answer with nothing, so a caller cannot
// mistake a refusal for a finished step.
TEST(FailClosedFileRenameStaging, RefusesEveryStagedStepWithoutTouchingAnything) {
    FailClosedFileRenameStagingEffectV1 effect;
    const AuthorizedFileResource source{UUID::random(), "/nowhere/a", {}};
    const FileRenameStagingDescriptor descriptor{"artifact", ".stage", "/nowhere/.stage", "mark"};
    const FileRenameStagingRequest request{"item", source, {}, descriptor, DigestV1::sha256("x"),
                                           FileRenameStagingOrigin::atomicMove};
    const FileRenameStagingCommitRequest commit{"item", descriptor, "/nowhere/b", DigestV1::sha256("x"),
                                                StableIdentityToken::fromJSON(BatchRenameCore::JSONValue(std::string(64, 'a')))};
    EXPECT_EQ(effect.createStaging(request), FileRenameEffectOutcome::capabilityLimited);
    EXPECT_EQ(effect.inspectStaging(request), std::nullopt);
    EXPECT_EQ(effect.commitStagingNoOverwrite(commit), FileRenameEffectOutcome::capabilityLimited);
    EXPECT_EQ(effect.inspectFinal(commit), std::nullopt);
    EXPECT_EQ(effect.removeSource({source, {}}), FileRenameEffectOutcome::capabilityLimited);

    FailClosedFileRenameStagingJournalV1 journal;
    // Unlike the effect, the journal refuses by throwing: a registration that merely returned
    // could be taken as recorded.
    try {
        journal.fileRenameRegisterStaging(BatchRenameCore::JournalOwnedArtifactV1::make(
                                              UUID::random(), "artifact", ".stage",
                                              BatchRenameCore::JournalArtifactKindV1::stagingFile, "mark",
                                              DigestV1::sha256("x")),
                                          0);
        FAIL() << "registered";
    } catch (const BatchRenameCore::BatchExecutionErrorV1& error) {
        EXPECT_EQ(error, BatchRenameCore::BatchExecutionErrorV1::unsupportedOperation("staged-file-rename"));
    }
}

} // namespace
} // namespace LQBatchRename
