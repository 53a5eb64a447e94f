/*
 * Runs rename, move and copy batches on real files and checks the answered results, the files left
 * on disk and, in many tests, the lines kept by a fake journal. A plan is made first and holds the
 * identity of each source and of the destination as they were at that moment. execute takes the
 * plan and answers one result per item; undo takes only the batch ID and goes through the
 * committed items last first. Many tests change the disk between these steps, or let the journal
 * or the reader fail, to fix which items stop, which need recovery and what must stay untouched.
 */
#include "Infrastructure/FileSystem/Unreached/FileProcessingExecutorV1.h"

#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/RenameFailureContextV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeFileIdentityReader.h"
#include "support/FakeFileProcessingJournal.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::UUID;
using Testing::exists;
using Testing::FakeFileIdentityReader;
using Testing::FakeFileProcessingJournal;
using Testing::makeFolder;
using Testing::readFile;
using Testing::TemporaryFolder;
using Testing::writeFile;
using Mode = FileProcessingModeV1;
using Policy = FileProcessingConflictPolicyV1;
using S = FileProcessingItemStateV1;
using B = FileProcessingBatchStateV1;

// The cancellation question that execute and undo ask; answering false lets the batch run to its
// end.
const auto kNever = [] { return false; };

// A committed item carries its final name and no code, a failed one the reverse. Whole results are
// compared, so a stray name or code fails a test too.
FileProcessingItemResultV1 committed(const std::string& id, const std::string& name) {
    return {id, S::committed, name, std::nullopt};
}
FileProcessingItemResultV1 failure(const std::string& id, S state, const std::string& code) {
    return {id, state, std::nullopt, code};
}

class FileProcessingExecutor : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so tmp must stand before src and dst,
    // which take their paths from it. It is also destroyed after them.
    TemporaryFolder tmp;
    std::shared_ptr<LinuxFileIdentityReader> reader = std::make_shared<LinuxFileIdentityReader>();
    std::shared_ptr<FakeFileProcessingJournal> journal = std::make_shared<FakeFileProcessingJournal>();
    std::string src = tmp / "src";
    std::string dst = tmp / "dst";
    RenameFailureContextV1::Sink previousSink;

    void SetUp() override {
        makeFolder(src);
        makeFolder(dst);
        // The sink is shared by the whole process, not held by an executor. The tests provoke
        // failures on purpose, so a sink that drops everything stands in, and the previous one is
        // kept for TearDown to put back.
        previousSink = RenameFailureContextV1::installSink([](std::string_view, std::string_view, const std::string&) {});
    }
    void TearDown() override { RenameFailureContextV1::installSink(previousSink); }

    // The identity is read here and now. A test that swaps the file after this call leaves the
    // plan with the old identity, which is what the executor has to notice.
    AuthorizedFileResource opened(const std::string& path) { return {UUID::random(), path, reader->identity(path)}; }
    FileProcessingItemV1 item(const std::string& id, const std::string& path, const std::string& newName) {
        return {id, opened(path), newName};
    }
    // An empty destination means dst, and an in-place plan has no destination at all. Planning
    // uses the fixture's real reader, even in a test that gives the executor another one.
    FileProcessingPlanV1 plan(const std::vector<FileProcessingItemV1>& items, Mode mode,
                              Policy policy = Policy::noOverwrite, const std::string& destination = {}) {
        std::optional<FileProcessingDestinationV1> folder;
        if (mode != Mode::inPlace) folder = FileProcessingDestinationV1{opened(destination.empty() ? dst : destination)};
        return FileProcessingPlannerV1(reader).makePlan(UUID::random(), items, mode, folder, policy,
                                                        DigestV1::sha256("preview"));
    }
};

TEST_F(FileProcessingExecutor, RenamesInPlaceJournalsEachStepAndUndoesOnce) {
    writeFile(src + "/a.txt", "A");
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p = plan({item("a", src + "/a.txt", "b.txt")}, Mode::inPlace);

    const FileProcessingBatchResultV1 result = executor.execute(p, kNever);
    // The last field says whether an undo is on offer: true after the rename, false in the result
    // of the undo itself.
    EXPECT_EQ(result, (FileProcessingBatchResultV1{p.batchID, B::succeeded, {committed("a", "b.txt")}, true}));
    EXPECT_FALSE(exists(src + "/a.txt"));
    EXPECT_EQ(readFile(src + "/b.txt"), "A");
    // prepare comes once for the batch, then each item gets a record before and after its step,
    // and finish closes the batch with its state.
    EXPECT_EQ(journal->entries(),
              (std::vector<std::string>{"prepare a", "record a executing", "record a committed", "finish succeeded"}));

    const FileProcessingBatchResultV1 undone = executor.undo(p.batchID, kNever);
    EXPECT_EQ(undone, (FileProcessingBatchResultV1{p.batchID, B::succeeded, {{"a", S::committed, {}, {}}}, false}));
    EXPECT_EQ(readFile(src + "/a.txt"), "A");
    EXPECT_EQ(journal->entries().back(), "record a undone");
    // A batch can be undone once. A second call finds nothing to undo and answers recoveryRequired
    // with an empty list instead of throwing.
    EXPECT_EQ(executor.undo(p.batchID, kNever), (FileProcessingBatchResultV1{p.batchID, B::recoveryRequired, {}, false}));
}

TEST_F(FileProcessingExecutor, MovesFilesAndFoldersAndUndoesLastFirst) {
    writeFile(src + "/a", "A");
    makeFolder(src + "/folder");
    writeFile(src + "/folder/inner", "I");
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p =
        plan({item("a", src + "/a", "a2"), item("f", src + "/folder", "folder2")}, Mode::moveToFolder);

    EXPECT_EQ(executor.execute(p, kNever).items,
              (std::vector<FileProcessingItemResultV1>{committed("a", "a2"), committed("f", "folder2")}));
    EXPECT_EQ(readFile(dst + "/a2"), "A");
    EXPECT_EQ(readFile(dst + "/folder2/inner"), "I");
    EXPECT_FALSE(exists(src + "/a"));

    const FileProcessingBatchResultV1 undone = executor.undo(p.batchID, kNever);
    // Asserted, not expected, because the next lines index into the list.
    ASSERT_EQ(undone.items.size(), 2u);
    EXPECT_EQ(undone.items[0].itemID, "f");
    EXPECT_EQ(undone.items[1].itemID, "a");
    const auto entries = journal->entries();
    // The items ran as a, f and are undone as f, a. These two records are the last lines, so undo
    // adds no finish line of its own.
    EXPECT_EQ(std::vector<std::string>(entries.end() - 2, entries.end()),
              (std::vector<std::string>{"record f undone", "record a undone"}));
    EXPECT_EQ(readFile(src + "/a"), "A");
    EXPECT_EQ(readFile(src + "/folder/inner"), "I");
}

TEST_F(FileProcessingExecutor, CopiesAndUndoRemovesOnlyTheCopies) {
    writeFile(src + "/a", "A");
    makeFolder(src + "/tree");
    writeFile(src + "/tree/x", "X");
    // The link's target lies outside the copied tree, so an undo that followed the link while
    // removing the copy would delete it. The last expectation checks that it is still there.
    writeFile(tmp / "linked", "L");
    ASSERT_EQ(::symlink((tmp / "linked").c_str(), (src + "/tree/link").c_str()), 0);
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p = plan({item("a", src + "/a", "a"), item("t", src + "/tree", "tree")}, Mode::copyToFolder);

    EXPECT_EQ(executor.execute(p, kNever).state, B::succeeded);
    EXPECT_EQ(readFile(dst + "/a"), "A");
    EXPECT_EQ(readFile(dst + "/tree/x"), "X");
    EXPECT_EQ(readFile(src + "/a"), "A");

    EXPECT_EQ(executor.undo(p.batchID, kNever).state, B::succeeded);
    EXPECT_FALSE(exists(dst + "/a"));
    EXPECT_FALSE(exists(dst + "/tree"));
    EXPECT_EQ(readFile(src + "/tree/x"), "X");
    EXPECT_EQ(readFile(tmp / "linked"), "L");
}

// ".DS_Store", ".localized" and "._*" are left out of the tree digest, and on Linux they are the
// user's own files: a copy that holds one after the batch is not removed by the undo.
TEST_F(FileProcessingExecutor, UndoKeepsACopyHoldingFilesTheDigestLeavesOut) {
    makeFolder(src + "/tree");
    writeFile(src + "/tree/x", "X");
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p = plan({item("t", src + "/tree", "tree")}, Mode::copyToFolder);
    ASSERT_EQ(executor.execute(p, kNever).state, B::succeeded);

    // Added after the batch ended. Since "._drafts" is left out of the digest, the digest still
    // matches and cannot reveal it; only a separate look at the entries can.
    makeFolder(dst + "/tree/._drafts");
    writeFile(dst + "/tree/._drafts/ch1.txt", "the user's chapter");
    const FileProcessingBatchResultV1 undone = executor.undo(p.batchID, kNever);
    EXPECT_EQ(undone.state, B::recoveryRequired);
    EXPECT_EQ(undone.items, (std::vector<FileProcessingItemResultV1>{
                                failure("t", S::recoveryRequired, "target-holds-unverified-entries")}));
    EXPECT_EQ(readFile(dst + "/tree/._drafts/ch1.txt"), "the user's chapter");
    // The copied file stays as well: the undo refuses the whole tree before it removes anything,
    // rather than taking away the part it knows.
    EXPECT_EQ(readFile(dst + "/tree/x"), "X");
}

// A folder holding a named pipe or a socket cannot be copied: refused before anything is
// written, as a plain failure that needs no recovery.
TEST_F(FileProcessingExecutor, AFolderHoldingASpecialFileIsRefusedBeforeAnythingIsWritten) {
    makeFolder(src + "/piped");
    writeFile(src + "/piped/x", "X");
    // The pipe lies one folder further down, so a look at the top level alone would miss it and
    // start writing the copy.
    makeFolder(src + "/piped/deeper");
    ASSERT_EQ(::mkfifo((src + "/piped/deeper/pipe").c_str(), 0600), 0);
    makeFolder(src + "/plain");
    writeFile(src + "/plain/y", "Y");
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p =
        plan({item("piped", src + "/piped", "piped"), item("plain", src + "/plain", "plain")}, Mode::copyToFolder);

    const FileProcessingBatchResultV1 result = executor.execute(p, kNever);
    // partial, because the refused folder does not stop the item after it.
    EXPECT_EQ(result.state, B::partial);
    EXPECT_EQ(result.items, (std::vector<FileProcessingItemResultV1>{
                                failure("piped", S::failed, "source-holds-special-file"), committed("plain", "plain")}));
    EXPECT_FALSE(exists(dst + "/piped"));
    EXPECT_EQ(readFile(dst + "/plain/y"), "Y");
    const auto entries = journal->entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "record piped failed"), entries.end());
}

TEST_F(FileProcessingExecutor, OccupiedTargetsAreConflictsOrGetTheNextFreeName) {
    writeFile(src + "/a.txt", "new");
    writeFile(src + "/b.txt", "new b");
    makeFolder(src + "/dir");
    writeFile(dst + "/a.txt", "old");
    writeFile(dst + "/b.txt", "old b");
    // With both b.txt and b(1).txt taken, the search for a free name has to go past its first
    // attempt.
    writeFile(dst + "/b(1).txt", "old b1");
    makeFolder(dst + "/dir");
    // stat reports this name as missing because the target does not exist, and opening it for
    // writing would create the file "nowhere". Only a check that does not follow links sees the
    // name as taken.
    ASSERT_EQ(::symlink("nowhere", (dst + "/dangling").c_str()), 0);
    writeFile(src + "/c", "c");

    {
        FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
        const FileProcessingPlanV1 p = plan({item("a", src + "/a.txt", "a.txt"), item("c", src + "/c", "dangling")},
                                            Mode::copyToFolder, Policy::noOverwrite);
        const FileProcessingBatchResultV1 result = executor.execute(p, kNever);
        EXPECT_EQ(result.items, (std::vector<FileProcessingItemResultV1>{failure("a", S::conflict, "target-occupied"),
                                                                         failure("c", S::conflict, "target-occupied")}));
        // The state is partial although neither item was committed. With no effect on disk there
        // is no undo to offer.
        EXPECT_EQ(result.state, B::partial);
        EXPECT_FALSE(result.undoAvailable);
        EXPECT_EQ(readFile(dst + "/a.txt"), "old");
        EXPECT_EQ(Testing::readFile(dst + "/dangling"), std::nullopt); // still the dangling link, not a file
    }

    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p = plan({item("a", src + "/a.txt", "a.txt"), item("b", src + "/b.txt", "b.txt"),
                                         item("d", src + "/dir", "dir")},
                                        Mode::copyToFolder, Policy::automaticRename);
    // The number goes before the extension, or at the end for a folder. For b.txt the names b.txt
    // and b(1).txt are taken, so b(2).txt is the first free one.
    EXPECT_EQ(executor.execute(p, kNever).items,
              (std::vector<FileProcessingItemResultV1>{committed("a", "a(1).txt"), committed("b", "b(2).txt"),
                                                       committed("d", "dir(1)")}));
    EXPECT_EQ(readFile(dst + "/a(1).txt"), "new");
    EXPECT_EQ(readFile(dst + "/b(2).txt"), "new b");
    EXPECT_EQ(readFile(dst + "/b(1).txt"), "old b1");
}

TEST_F(FileProcessingExecutor, ActsOnlyOnThePlannedItems) {
    writeFile(src + "/a", "A");
    writeFile(src + "/b", "B");
    writeFile(src + "/c", "C");
    // The plan must be made before the files are swapped below, as it records the identities that
    // execute compares against.
    const FileProcessingPlanV1 p = plan({item("a", src + "/a", "a"), item("b", src + "/b", "b"), item("c", src + "/c", "c")},
                                        Mode::moveToFolder);
    // "a" becomes another file of the same name; "b" becomes a link to the planned file's copy.
    ::unlink((src + "/a").c_str());
    writeFile(src + "/a", "imposter");
    ::rename((src + "/b").c_str(), (tmp / "b-real").c_str());
    // The link leads to the very file that was planned, so a check that followed it would find the
    // right identity. The item is refused because the link itself is another object.
    ASSERT_EQ(::symlink((tmp / "b-real").c_str(), (src + "/b").c_str()), 0);

    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingBatchResultV1 result = executor.execute(p, kNever);
    // A changed source costs only its own item, and c is still moved.
    EXPECT_EQ(result.items, (std::vector<FileProcessingItemResultV1>{failure("a", S::failed, "source-identity-changed"),
                                                                     failure("b", S::failed, "source-identity-changed"),
                                                                     committed("c", "c")}));
    EXPECT_EQ(result.state, B::partial);
    EXPECT_EQ(readFile(src + "/a"), "imposter");
    EXPECT_EQ(readFile(tmp / "b-real"), "B");
    EXPECT_TRUE(S_ISLNK([&] { struct stat st{}; ::lstat((src + "/b").c_str(), &st); return st.st_mode; }()));
}

TEST_F(FileProcessingExecutor, AReplacedDestinationStopsEveryRemainingItem) {
    writeFile(src + "/a", "A");
    writeFile(src + "/b", "B");
    const FileProcessingPlanV1 p = plan({item("a", src + "/a", "a"), item("b", src + "/b", "b")}, Mode::moveToFolder);
    // The folder is swapped for a link to another folder of the same content.
    makeFolder(tmp / "elsewhere");
    // rmdir works only because dst is still empty.
    ASSERT_EQ(::rmdir(dst.c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), dst.c_str()), 0);

    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingBatchResultV1 result = executor.execute(p, kNever);
    // Unlike a changed source, a changed destination concerns the whole batch: neither item runs
    // and both are marked for recovery.
    EXPECT_EQ(result.items,
              (std::vector<FileProcessingItemResultV1>{failure("a", S::recoveryRequired, "destination-identity-changed"),
                                                       failure("b", S::recoveryRequired, "destination-identity-changed")}));
    EXPECT_EQ(result.state, B::recoveryRequired);
    EXPECT_EQ(readFile(src + "/a"), "A");
    EXPECT_FALSE(exists(tmp / "elsewhere/a"));
}

TEST_F(FileProcessingExecutor, AnUnchangedNameIsCommittedWithoutTouchingIt) {
    writeFile(src + "/same", "S");
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p = plan({item("s", src + "/same", "same")}, Mode::inPlace);
    // The item counts as committed under its old name, but nothing changed on disk, so no undo is
    // offered. The journal still gets the full set of lines.
    EXPECT_EQ(executor.execute(p, kNever), (FileProcessingBatchResultV1{p.batchID, B::succeeded, {committed("s", "same")}, false}));
    EXPECT_EQ(journal->entries(),
              (std::vector<std::string>{"prepare s", "record s executing", "record s committed", "finish succeeded"}));
}

TEST_F(FileProcessingExecutor, CancellationStopsBeforeTheThirdItemAndUndoRestoresTheRest) {
    std::vector<FileProcessingItemV1> items;
    for (const char* name : {"a", "b", "c", "d"}) {
        writeFile(src + "/" + name, name);
        items.push_back(item(name, src + "/" + name, std::string(name) + "2"));
    }
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p = plan(items, Mode::inPlace);
    int asked = 0;
    // The question is asked before each item. The calls for a and b answer false at counts 1 and
    // 2; the third, before c, answers true.
    const FileProcessingBatchResultV1 result = executor.execute(p, [&] { return ++asked >= 3; });
    EXPECT_EQ(result.items, (std::vector<FileProcessingItemResultV1>{committed("a", "a2"), committed("b", "b2"),
                                                                     failure("c", S::cancelled, "cancelled"),
                                                                     failure("d", S::cancelled, "cancelled")}));
    // Cancelled items do not make the batch partial: with a and b committed it counts as
    // succeeded, and both can be undone.
    EXPECT_EQ(result.state, B::succeeded);
    // Index 0 is prepare, 1 and 2 belong to a, 3 and 4 to b. So c goes straight to cancelled, with
    // no executing record before it.
    EXPECT_EQ(journal->entries()[5], "record c cancelled");
    EXPECT_EQ(readFile(src + "/c"), "c");

    EXPECT_EQ(executor.undo(p.batchID, kNever).state, B::succeeded);
    EXPECT_EQ(readFile(src + "/a"), "a");
    EXPECT_EQ(readFile(src + "/b"), "b");

    // An empty plan is a cancelled batch that the journal still sees begin and end.
    FileProcessingPlanV1 empty = p;
    empty.items.clear();
    // An empty plan ends as cancelled even though the question is never answered with true.
    EXPECT_EQ(executor.execute(empty, kNever), (FileProcessingBatchResultV1{p.batchID, B::cancelled, {}, false}));
    EXPECT_EQ(journal->entries().back(), "finish cancelled");
}

TEST_F(FileProcessingExecutor, JournalRefusals) {
    writeFile(src + "/a", "A");
    writeFile(src + "/b", "B");
    const FileProcessingPlanV1 p = plan({item("a", src + "/a", "a2"), item("b", src + "/b", "b2")}, Mode::inPlace);

    journal->refusePrepare = true;
    {
        FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
        // Without a prepared journal no item may start, so every item is marked for recovery and
        // both files keep their names.
        EXPECT_EQ(executor.execute(p, kNever),
                  (FileProcessingBatchResultV1{p.batchID, B::recoveryRequired,
                                               {failure("a", S::recoveryRequired, "journal-prepare-failed"),
                                                failure("b", S::recoveryRequired, "journal-prepare-failed")},
                                               false}));
        // The fake notes the call before refusing it. No record and no finish follow.
        EXPECT_EQ(journal->entries(), std::vector<std::string>{"prepare a,b"});
        EXPECT_EQ(executor.undo(p.batchID, kNever).items.size(), 0u);
        EXPECT_TRUE(exists(src + "/a"));
    }

    // The journal refuses to hear that "a" was renamed: the rename stands, the item needs
    // recovery, and there is no undo for an effect the journal never recorded.
    journal = std::make_shared<FakeFileProcessingJournal>();
    // Records count from 0: number 0 is "a executing" and number 1 is "a committed", the one
    // refused here. The records for b go through.
    journal->refuseRecordsAt = {1};
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    // The same plan can run again because the refused prepare left both sources as they were
    // planned.
    const FileProcessingBatchResultV1 result = executor.execute(p, kNever);
    EXPECT_EQ(result.items, (std::vector<FileProcessingItemResultV1>{
                                failure("a", S::recoveryRequired, "unknown-effect-failure"), committed("b", "b2")}));
    EXPECT_EQ(result.state, B::recoveryRequired);
    // True on account of b alone. The undo then answers one item, b, and a2 keeps its new name.
    EXPECT_TRUE(result.undoAvailable);
    EXPECT_EQ(readFile(src + "/a2"), "A");
    EXPECT_EQ(executor.undo(p.batchID, kNever).items.size(), 1u);
    EXPECT_EQ(readFile(src + "/a2"), "A");
    EXPECT_EQ(readFile(src + "/b"), "B");

    // Here the item's own records go through and only the closing line is refused, which is enough
    // to turn the whole batch into recoveryRequired.
    journal->refuseFinish = true;
    writeFile(src + "/c", "C");
    EXPECT_EQ(executor.execute(plan({item("c", src + "/c", "c2")}, Mode::inPlace), kNever).state, B::recoveryRequired);
}

TEST_F(FileProcessingExecutor, AMoveThatLandedIsNeverARetryableFailure) {
    writeFile(src + "/a", "A");
    auto failing = std::make_shared<FakeFileIdentityReader>();
    const FileProcessingPlanV1 p = plan({item("a", src + "/a", "a")}, Mode::moveToFolder);
    // Reads: source, destination, the move's own two, then the executor's read after the move.
    failing->failAt(4, EIO);
    FileProcessingExecutorV1 executor(failing, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingBatchResultV1 result = executor.execute(p, kNever);
    // The move worked but could not be confirmed. Calling it failed would make it open to a retry,
    // whose source is no longer at its old path.
    EXPECT_EQ(result.items,
              (std::vector<FileProcessingItemResultV1>{failure("a", S::recoveryRequired, "final-identity-unverifiable")}));
    EXPECT_EQ(readFile(dst + "/a"), "A");
    EXPECT_THROW(FileProcessingPlannerV1(reader).retryFailedOnly(p, result, DigestV1::sha256("fresh")),
                 FileProcessingRetryErrorV1);
}

TEST_F(FileProcessingExecutor, UndoTouchesOnlyWhatTheBatchLeft) {
    writeFile(src + "/m", "M");
    writeFile(src + "/c", "C");
    writeFile(src + "/r", "R");
    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    // One executor runs both batches, and each undo finds its own by the batch ID.
    const FileProcessingPlanV1 moved = plan({item("m", src + "/m", "m")}, Mode::moveToFolder);
    const FileProcessingPlanV1 copied = plan({item("c", src + "/c", "c"), item("r", src + "/r", "r")}, Mode::copyToFolder);
    ASSERT_EQ(executor.execute(moved, kNever).state, B::succeeded);
    ASSERT_EQ(executor.execute(copied, kNever).state, B::succeeded);

    writeFile(src + "/m", "someone else's");
    // The old name is in use again, so moving the file back would overwrite someone's data. The
    // undo leaves both files where they are.
    EXPECT_EQ(executor.undo(moved.batchID, kNever).items,
              (std::vector<FileProcessingItemResultV1>{failure("m", S::recoveryRequired, "source-occupied")}));
    EXPECT_EQ(readFile(src + "/m"), "someone else's");
    EXPECT_EQ(readFile(dst + "/m"), "M");

    writeFile(dst + "/c", "edited in place"); // same file, new content
    ::unlink((dst + "/r").c_str());
    writeFile(dst + "/r", "R"); // another file, same content
    const FileProcessingBatchResultV1 undone = executor.undo(copied.batchID, kNever);
    // Answered last first, so r comes before c. A copy is removed only if it is still the same
    // object with the same content: r fails the first condition, c the second.
    EXPECT_EQ(undone.items,
              (std::vector<FileProcessingItemResultV1>{failure("r", S::recoveryRequired, "target-identity-changed"),
                                                       failure("c", S::recoveryRequired, "target-content-changed")}));
    EXPECT_EQ(undone.state, B::recoveryRequired);
    EXPECT_EQ(readFile(dst + "/c"), "edited in place");
    EXPECT_EQ(readFile(dst + "/r"), "R");
    // The attempt used up the batch although neither copy was removed, so a later undo has nothing
    // left to work on.
    EXPECT_EQ(executor.undo(copied.batchID, kNever).items.size(), 0u);
}

TEST_F(FileProcessingExecutor, ARefusedRenameIsAPermissionFailure) {
    LQ_REQUIRE_ROOT("needs root to drop to another user");
    writeFile(src + "/a", "A");
    ::chmod(src.c_str(), 0755); // owned by root: another user may read but not rename in it
    // Planned as root before the fork. The child gets a copy of the plan, so planning is not part
    // of what the other user is tested on.
    const FileProcessingPlanV1 p = plan({item("a", src + "/a", "b")}, Mode::inPlace);
    // The child can report only through its exit code, because a googletest failure noted there
    // would be lost when it exits. So the comparison becomes 0 for the expected item and 1 for a
    // different one; other values come from the helper.
    const int code = Testing::runAsUnprivilegedUser([&] {
        // Journal lines written in the child would never reach the fixture's journal in the
        // parent, so a journal of its own is enough.
        FileProcessingExecutorV1 executor(reader, std::make_shared<NoopFileProcessingJournalV1>(), nullptr, LinuxFileSystemCalls::shared());
        const FileProcessingBatchResultV1 result = executor.execute(p, kNever);
        return result.items == std::vector<FileProcessingItemResultV1>{failure("a", S::permission, "rename-permission-denied")}
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(src + "/a"), "A");
    EXPECT_FALSE(exists(src + "/b"));
}

TEST_F(FileProcessingExecutor, CopiesAcrossMemoryFileSystemsAndBack) {
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    const std::string a = tmp / "va";
    const std::string b = tmp / "vb";
    makeFolder(a);
    makeFolder(b);
    // The two mounts are separate file systems, so a plain rename cannot carry a file from one to
    // the other; the data has to be copied.
    LQ_REQUIRE_DONE(tmp.mountTmpfs(a));
    LQ_REQUIRE_DONE(tmp.mountTmpfs(b));
    makeFolder(a + "/album");
    writeFile(a + "/album/1.jpg", std::string(300000, 'j'));
    writeFile(a + "/note", "n");

    FileProcessingExecutorV1 executor(reader, journal, nullptr, LinuxFileSystemCalls::shared());
    const FileProcessingPlanV1 p = plan({item("album", a + "/album", "album"), item("note", a + "/note", "note.txt")},
                                        Mode::copyToFolder, Policy::noOverwrite, b);
    EXPECT_EQ(executor.execute(p, kNever).state, B::succeeded);
    // The sizes and all bytes are compared, not just whether the file is there.
    EXPECT_EQ(readFile(b + "/album/1.jpg"), readFile(a + "/album/1.jpg"));
    EXPECT_EQ(readFile(b + "/note.txt"), "n");

    // A move between them is refused by the planner.
    EXPECT_THROW(plan({item("note", a + "/note", "note2")}, Mode::moveToFolder, Policy::noOverwrite, b),
                 FileProcessingPlanningErrorV1);

    // The undo removes only what the batch created on the second mount. The album on the first
    // one, which the copy read from, must still be there.
    EXPECT_EQ(executor.undo(p.batchID, kNever).state, B::succeeded);
    EXPECT_FALSE(exists(b + "/album"));
    EXPECT_FALSE(exists(b + "/note.txt"));
    EXPECT_TRUE(exists(a + "/album/1.jpg"));
}

} // namespace
} // namespace LQBatchRename::Infrastructure
