/*
 * Checks the folder walk that feeds file imports, running it against real temporary folders rather
 * than a simulated file system. Most tests start an event stream, read it to its end and compare
 * the files, the per-item reports and the closing totals with a tree built beforehand. An
 * instrumented reader can stand between the walk and the Linux calls to inject errors, count stats
 * and open descriptors, or freeze the walk at a chosen entry. The walk runs on its own thread, so
 * gates, a mutex and a condition variable set the order where a test depends on timing.
 */
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

#include "support/Gate.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RefusingWorkerThreadStarting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::runAsUnprivilegedUser;
using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::writeFile;
using TestSupport::Gate;

// The target is stored as given, so a relative one such as ".." resolves from the folder holding
// the link, not from the test's working directory. A failure throws, so no test goes on with a
// half-built tree.
void makeLink(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) throw std::system_error(errno, std::system_category(), "symlink");
}

// Reads through the Linux calls; can refuse chosen folders, counts what it does and can hold the
// walk at one entry until a gate opens.
class InstrumentedReader final : public WorkspaceFolderReading {
public:
    // Both name sets are matched exactly against the name passed to openFolder. They and
    // holdAtEntryStat are read without a lock, so fill them in before the stream starts.
    std::map<std::string, int> openFailures; // folder name -> errno
    std::set<std::string> listFailures;      // folder names whose listing fails after opening
    // The count starts at 1 with the first entry, so 0 can never match.
    int holdAtEntryStat = 0;                 // 1-based count of entry stats; 0 = never hold
    Gate held;
    Gate release;

    // An injected refusal returns before any descriptor exists, so it leaves the open count alone.
    // A folder due to fail its listing really opens and has its descriptor marked, because
    // readEntries is handed a number and not a name.
    int openFolder(int parentFD, const char* name) override {
        if (auto failure = openFailures.find(name); failure != openFailures.end()) {
            errno = failure->second;
            return -1;
        }
        const int fd = m_real.openFolder(parentFD, name);
        if (fd >= 0) {
            std::scoped_lock lock(m_mutex);
            m_maxOpen = std::max(m_maxOpen, ++m_open);
            if (listFailures.count(name) != 0) m_failingFDs.insert(fd);
        }
        return fd;
    }
    int readEntries(int folderFD, std::vector<Entry>& entries) override {
        {
            std::scoped_lock lock(m_mutex);
            if (m_failingFDs.count(folderFD) != 0) {
                errno = EIO;
                return -1;
            }
        }
        return m_real.readEntries(folderFD, entries);
    }
    int statAt(int folderFD, const char* name, struct statx* out) override {
        // Lookups relative to AT_FDCWD pass uncounted, so the count covers just the entries
        // examined through an open folder.
        if (folderFD != AT_FDCWD) {
            const int count = ++m_entryStats;
            if (count == holdAtEntryStat) {
                // Two gates make a handshake: opening held tells the test that the walk has
                // arrived, and release keeps the walking thread here until the test lets it go.
                held.open();
                release.wait();
            }
        }
        return m_real.statAt(folderFD, name, out);
    }
    int statFileSystem(int folderFD, struct statfs* out) override { return m_real.statFileSystem(folderFD, out); }
    int close(int fd) override {
        {
            // The mark must go before the real close. The kernel reuses descriptor numbers, and a
            // stale mark would make the listing of some later folder fail.
            std::scoped_lock lock(m_mutex);
            --m_open;
            m_failingFDs.erase(fd);
        }
        return m_real.close(fd);
    }

    int entryStats() const { return m_entryStats; }
    int maxOpen() {
        std::scoped_lock lock(m_mutex);
        return m_maxOpen;
    }
    int open() {
        std::scoped_lock lock(m_mutex);
        return m_open;
    }

private:
    LinuxWorkspaceFolderReader m_real;
    // Guards the descriptor set and both counters, which the walking thread changes and the test
    // thread reads.
    std::mutex m_mutex;
    std::set<int> m_failingFDs;
    int m_open = 0;
    int m_maxOpen = 0;
    // Atomic rather than locked, since a test may read it while the walk is still counting.
    std::atomic<int> m_entryStats{0};
};

struct Drained {
    std::vector<FileImportEvent> events;
    std::vector<std::string> files; // every batch's urls, in order
};

// Reads until next gives no event, which marks the end of the stream. The urls are copied out
// before the event is moved into the list, because batch points into that event.
Drained drain(FileImportEventStream& stream) {
    Drained out;
    while (auto event = stream.next()) {
        if (const auto* batch = std::get_if<FileImportBatch>(&*event)) {
            for (const auto& item : batch->items) out.files.push_back(item.url);
        }
        out.events.push_back(std::move(*event));
    }
    return out;
}

// Directory listings come in no fixed order, so both sides of a comparison pass through here.
// Taking the list by value leaves the caller's own order intact.
std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// tree/a, tree/.hidden, tree/.secret/s, tree/sub/b, tree/sub/deeper/c, tree/loop -> tree,
// tree/sub/up -> .., tree/elsewhere -> other (a folder outside with other/x), tree/link-to-a -> a,
// tree/fifo.
struct RealTree {
    // Must stay ahead of tree and other: members are initialised in declaration order, and both
    // paths are built from dir.
    TemporaryFolder dir;
    std::string tree = dir / "tree";
    std::string other = dir / "other";
    RealTree() {
        makeFolder(tree);
        makeFolder(other);
        writeFile(other + "/x");
        writeFile(tree + "/a");
        writeFile(tree + "/.hidden");
        makeFolder(tree + "/.secret");
        writeFile(tree + "/.secret/s");
        makeFolder(tree + "/sub");
        writeFile(tree + "/sub/b");
        makeFolder(tree + "/sub/deeper");
        writeFile(tree + "/sub/deeper/c");
        makeLink(tree, tree + "/loop");
        makeLink("..", tree + "/sub/up");
        makeLink(other, tree + "/elsewhere");
        makeLink("a", tree + "/link-to-a");
        ::mkfifo((tree + "/fifo").c_str(), 0644);
    }
    // Leaves out the hidden entries, the links and the fifo. The order is that of the fixture, not
    // of a listing, so callers sort before comparing.
    std::vector<std::string> visibleFiles() const { return {tree + "/a", tree + "/sub/b", tree + "/sub/deeper/c"}; }
};

TEST(WorkspaceFolderWalk, WalksARealTreeWithoutFollowingLinksAndReportsEachItem) {
    RealTree fixture;
    writeFile(fixture.dir / "single");
    // The slash after tree marks a folder and must not be doubled in the results: the expected
    // paths read tree/a. The slash after missing-folder makes it count as a folder although
    // nothing exists there.
    const std::vector<std::string> items{fixture.tree + "/", fixture.dir / "single", fixture.dir / "missing",
                                         fixture.dir / "missing-folder/", fixture.dir / "link-folder"};
    makeLink(fixture.other, items[4]);

    auto stream = WorkspaceFolderWalk::makeFileImportEventStream(items, 2);
    const auto drained = drain(*stream);
    EXPECT_TRUE(stream->ended());

    // The walked folder's files (no hidden entry, nothing through a link), then the single file;
    // the link given as an item is an item of its own, never walked.
    std::vector<std::string> expected = fixture.visibleFiles();
    expected.push_back(fixture.dir / "single");
    expected.push_back(items[4]);
    EXPECT_EQ(sorted(drained.files), sorted(expected));
    // A set drops duplicates, so equal sizes mean that no file was delivered twice.
    EXPECT_EQ(std::set<std::string>(drained.files.begin(), drained.files.end()).size(), drained.files.size());

    // Batches of at most two, each item's batches before its end, one end of everything last.
    std::vector<FileImportRootFinished> roots;
    // Grows while no item has been reported done, so it ends at 3 only if all files of the first
    // folder arrive before its report.
    std::size_t filesBeforeRoot0 = 0;
    for (const auto& event : drained.events) {
        if (const auto* batch = std::get_if<FileImportBatch>(&event)) {
            EXPECT_LE(batch->items.size(), 2u);
            EXPECT_FALSE(batch->items.empty());
            for (const auto& item : batch->items) EXPECT_FALSE(item.isDirectory);
            if (roots.empty()) filesBeforeRoot0 += batch->items.size();
        } else if (const auto* root = std::get_if<FileImportRootFinished>(&event)) {
            roots.push_back(*root);
        }
    }
    EXPECT_EQ(filesBeforeRoot0, 3u);
    // The two single files share a batch and are reported done together, before the next folder.
    const std::vector<FileImportRootFinished> expectedRoots{{0, true, {}}, {2, false, {}}, {3, true, {}}, {4, false, {}}};
    EXPECT_EQ(roots, expectedRoots);
    ASSERT_FALSE(drained.events.empty());
    // Five files: three from the tree, the single file and the link. The flag says that at least
    // one folder was among the items.
    EXPECT_EQ(std::get<FileImportFinished>(drained.events.back()), (FileImportFinished{5, true, {}}));

    // Dates come with every file; the synchronous walk finds the same files.
    const auto first = std::get<FileImportBatch>(drained.events.front());
    EXPECT_TRUE(first.items.front().modifiedAt.has_value());
    const auto collected = WorkspaceFolderWalk::collectFilesForFileWorkbench(items);
    EXPECT_EQ(sorted(collected.files), sorted(expected));
    EXPECT_TRUE(collected.didSearchDirectory);
    EXPECT_EQ(sorted(WorkspaceFolderWalk::collectRegularFiles(fixture.tree)), sorted(fixture.visibleFiles()));
}

// Each file comes with what the walk read of it, from which its access fingerprint is the one
// read afresh; a file given by itself comes with its own status and its folder's file system.
TEST(WorkspaceFolderWalk, HandsWhatItReadOfEachFileToItsFingerprint) {
    RealTree fixture;
    writeFile(fixture.dir / "single");
    auto stream = WorkspaceFolderWalk::makeFileImportEventStream({fixture.tree, fixture.dir / "single"}, 2);
    const Infrastructure::LinuxFileIdentityReader reader;
    Infrastructure::DiscoveredVolumeCache volumes;
    std::size_t files = 0;
    while (auto event = stream->next()) {
        const auto* batch = std::get_if<FileImportBatch>(&*event);
        if (batch == nullptr) continue;
        // Statuses run parallel to items and are read with the same index below, so a length
        // mismatch has to end the test here.
        ASSERT_EQ(batch->statuses.size(), batch->items.size());
        for (std::size_t i = 0; i < batch->items.size(); ++i) {
            const std::string& url = batch->items[i].url;
            EXPECT_NE(batch->statuses[i].statMask, 0u) << url;
            if (url == fixture.dir / "single") {
                // The struct keyword is required, as statx and statfs each name both a type and a
                // function.
                struct statx status {};
                struct statfs folder {};
                // Not following links matches how the walk treats an entry: a link is described by
                // its own status, not by its target's.
                ASSERT_EQ(::statx(AT_FDCWD, url.c_str(), AT_SYMLINK_NOFOLLOW,
                                  STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_MNT_ID, &status),
                          0);
                // Cuts the path at its last slash, so the file system asked about is that of the
                // containing folder.
                ASSERT_EQ(::statfs(url.substr(0, url.rfind('/')).c_str(), &folder), 0);
                EXPECT_EQ(batch->statuses[i], Infrastructure::DiscoveredEntryStatus::of(status, folder));
            }
            // The fresh fingerprint is the reference: one built from the status read during the
            // walk must equal it, or the same file would seem to have changed identity.
            const auto fresh = Infrastructure::WorkspaceSecurityScopeStore::identityFingerprint(reader, url);
            ASSERT_TRUE(fresh.has_value()) << url;
            EXPECT_EQ(Infrastructure::WorkspaceSecurityScopeStore::discoveredIdentityFingerprint(
                          reader, url, batch->statuses[i], volumes),
                      fresh)
                << url;
            ++files;
        }
    }
    // Three visible files and the single one. The count also catches a stream without batches,
    // which would pass every check inside the loop.
    EXPECT_EQ(files, 4u);
}

TEST(WorkspaceFolderWalk, DecidesWhichItemsAreFolders) {
    RealTree fixture;
    EXPECT_TRUE(WorkspaceFolderWalk::isDirectoryURL(fixture.tree));
    // With nothing on disk to ask, the trailing slash alone decides, as the next line confirms for
    // the same path without it.
    EXPECT_TRUE(WorkspaceFolderWalk::isDirectoryURL(fixture.dir / "nothing/"));
    EXPECT_FALSE(WorkspaceFolderWalk::isDirectoryURL(fixture.dir / "nothing"));
    EXPECT_FALSE(WorkspaceFolderWalk::isFileWorkbenchDirectory(fixture.tree + "/a"));
    // The link leads to a real folder, yet it is not taken for one, in keeping with a walk that
    // follows no links.
    EXPECT_FALSE(WorkspaceFolderWalk::isFileWorkbenchDirectory(fixture.tree + "/elsewhere"));
    EXPECT_TRUE(WorkspaceFolderWalk::isFileWorkbenchDirectory(fixture.tree + "/sub"));
}

TEST(WorkspaceFolderWalk, SplitsAWalkIntoFullBatchesAndARemainder) {
    TemporaryFolder dir;
    makeFolder(dir / "f");
    makeFolder(dir / "f/g");
    for (int i = 0; i < 200; ++i) writeFile(dir / ("f/" + std::to_string(i)));
    // 200 files here and 57 in the subfolder make 257, one more than a batch holds. Batches
    // therefore fill across folder borders; a batch per folder would give 200 and 57.
    for (int i = 0; i < 57; ++i) writeFile(dir / ("f/g/" + std::to_string(i)));

    auto stream = WorkspaceFolderWalk::makeFileImportEventStream({dir / "f"}, 256);
    const auto drained = drain(*stream);
    ASSERT_EQ(drained.events.size(), 4u);
    EXPECT_EQ(std::get<FileImportBatch>(drained.events[0]).items.size(), 256u);
    EXPECT_EQ(std::get<FileImportBatch>(drained.events[1]).items.size(), 1u);
    EXPECT_EQ(std::get<FileImportRootFinished>(drained.events[2]), (FileImportRootFinished{0, true, {}}));
    EXPECT_EQ(std::get<FileImportFinished>(drained.events[3]), (FileImportFinished{257, true, {}}));

    auto empty = WorkspaceFolderWalk::makeFileImportEventStream({}, 256);
    const auto nothing = drain(*empty);
    ASSERT_EQ(nothing.events.size(), 1u);
    // No items means no report per item, just the closing event, whose flag is false because no
    // folder was searched.
    EXPECT_EQ(std::get<FileImportFinished>(nothing.events[0]), (FileImportFinished{0, false, {}}));
}

// Items chosen one by one travel like a folder's files: full batches, each followed by one report
// of the items done so far, in the order given; a folder among them closes the batch before it.
TEST(WorkspaceFolderWalk, BatchesItemsGivenOneByOneLikeAFoldersFiles) {
    TemporaryFolder dir;
    makeFolder(dir / "f");
    writeFile(dir / "f/inside");
    std::vector<std::string> items;
    for (int i = 0; i < 600; ++i) {
        items.push_back(dir / ("file-" + std::to_string(i)));
        writeFile(items.back());
    }
    // The folder takes index 300 and moves the later files up by one, so the last of the 601 items
    // has index 600.
    items.insert(items.begin() + 300, dir / "f");

    auto stream = WorkspaceFolderWalk::makeFileImportEventStream(items, 256);
    const auto drained = drain(*stream);
    std::vector<std::size_t> batchSizes;
    std::vector<FileImportRootFinished> roots;
    for (const auto& event : drained.events) {
        if (const auto* batch = std::get_if<FileImportBatch>(&event)) batchSizes.push_back(batch->items.size());
        if (const auto* root = std::get_if<FileImportRootFinished>(&event)) roots.push_back(*root);
    }
    // 256 files, the 44 before the folder, the folder's file, 256 more, the last 44.
    EXPECT_EQ(batchSizes, (std::vector<std::size_t>{256, 44, 1, 256, 44}));
    const std::vector<FileImportRootFinished> expectedRoots{
        {255, false, {}}, {299, false, {}}, {300, true, {}}, {556, false, {}}, {600, false, {}}};
    EXPECT_EQ(roots, expectedRoots);
    std::vector<std::string> expected = items;
    expected[300] = dir / "f/inside";
    // Compared unsorted, since the order given must survive. That works because the folder holds a
    // single file, which takes the folder's place in the list.
    EXPECT_EQ(drained.files, expected);
    EXPECT_EQ(std::get<FileImportFinished>(drained.events.back()), (FileImportFinished{601, true, {}}));
}

TEST(WorkspaceFolderWalk, CountsAFolderItCannotReadAndWalksTheRest) {
    RealTree fixture;
    makeFolder(fixture.tree + "/locked", 0700);
    writeFile(fixture.tree + "/locked/hidden-from-others");
    makeFolder(fixture.tree + "/sub/locked-too", 0700);

    // Root reads past permission bits: the walk runs as an unprivileged user.
    const int code = runAsUnprivilegedUser([&] {
        auto stream = WorkspaceFolderWalk::makeFileImportEventStream({fixture.tree}, 256);
        const auto drained = drain(*stream);
        // Each check returns its own number, so the code compared outside tells which one failed.
        if (sorted(drained.files) != sorted(fixture.visibleFiles())) return 10;
        if (drained.events.empty()) return 11;
        const auto* finished = std::get_if<FileImportFinished>(&drained.events.back());
        if (finished == nullptr) return 12;
        // The inner pair counts folders that could not be read, here locked and locked-too, and
        // then folders left out at the depth bound.
        if (!(*finished == FileImportFinished{3, true, {2, 0}})) return 13;
        return 0;
    });
    EXPECT_EQ(code, 0);

    // A listing that fails after the folder opened is counted too, and the siblings are walked.
    InstrumentedReader reader;
    reader.listFailures = {"sub"};
    reader.openFailures = {{"locked", EACCES}};
    FileImportWalkOptions options;
    options.reader = &reader;
    auto stream = WorkspaceFolderWalk::makeFileImportEventStream({fixture.tree}, 256, options);
    const auto drained = drain(*stream);
    EXPECT_EQ(drained.files, std::vector<std::string>{fixture.tree + "/a"});
    // Two again, but now for sub and locked: with sub unlisted, locked-too is never reached, and
    // the files b and c are lost with it.
    EXPECT_EQ(std::get<FileImportFinished>(drained.events.back()), (FileImportFinished{1, true, {2, 0}}));
    // The folder whose listing failed had been opened, so this proves its descriptor is closed on
    // the error path too.
    EXPECT_EQ(reader.open(), 0);
}

TEST(WorkspaceFolderWalk, CancelStopsTheWalkWithinOneEntry) {
    TemporaryFolder dir;
    makeFolder(dir / "f");
    for (int i = 0; i < 50; ++i) writeFile(dir / ("f/" + std::to_string(i)));
    InstrumentedReader reader;
    reader.holdAtEntryStat = 10;
    FileImportWalkOptions options;
    options.reader = &reader;
    // The batch limit of 1000 exceeds the 50 files, so no full batch is queued before the hold.
    // The folder is given twice to show that cancelling also keeps the next item from starting.
    auto stream = WorkspaceFolderWalk::makeFileImportEventStream({dir / "f", dir / "f"}, 1000, options);

    reader.held.wait();
    // The order matters: the request has to be in place before the gate opens, or the walk could
    // run on. Calling cancel before release would join a thread still waiting at the gate, and the
    // test would hang.
    stream->requestCancel();
    reader.release.open();
    stream->cancel(); // joins the producing thread

    // The held stat completes as the tenth and no eleventh follows.
    EXPECT_EQ(reader.entryStats(), 10);
    EXPECT_EQ(reader.open(), 0);
    EXPECT_TRUE(stream->ended());
    // The files gathered before the cancel are dropped, not handed out as a last partial batch.
    EXPECT_EQ(stream->tryNext(), std::nullopt);
}

TEST(WorkspaceFolderWalk, AConsumerThatFallsBehindHoldsTheProducerAtTwoEvents) {
    TemporaryFolder dir;
    makeFolder(dir / "f");
    constexpr int files = 40;
    for (int i = 0; i < files; ++i) writeFile(dir / ("f/" + std::to_string(i)));

    // The callback captures these by reference, so they must be declared before the stream and
    // outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    int signals = 0; // one per queued event, and one when the stream ends
    InstrumentedReader reader;
    FileImportWalkOptions options;
    options.reader = &reader;
    options.onEventsAvailable = [&] {
        {
            // Counting under the mutex keeps a signal from slipping in between the consumer's
            // check and its sleep.
            std::scoped_lock lock(mutex);
            ++signals;
        }
        changed.notify_all();
    };
    auto stream = WorkspaceFolderWalk::makeFileImportEventStream({dir / "f"}, 1, options);

    // The slowest consumer: it reads only when two events wait (or the stream has ended). After k
    // reads the producer has queued at most k + 2 one-file batches and holds one more file.
    std::vector<std::string> received;
    bool sawFinished = false;
    int reads = 0;
    int furthestAhead = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            // The second condition is needed at the end, when fewer than two events may be left
            // and no more will come.
            changed.wait(lock, [&] { return signals - reads >= 2 || stream->ended(); });
        }
        auto event = stream->next();
        if (!event) break;
        ++reads;
        // Stats made minus events read gives the producer's lead. After one read, three batches
        // may have been queued and a fourth file examined: 4 - 1 = 3, the bound checked below.
        furthestAhead = std::max(furthestAhead, reader.entryStats() - reads);
        if (const auto* batch = std::get_if<FileImportBatch>(&*event)) received.push_back(batch->items.at(0).url);
        sawFinished = sawFinished || std::holds_alternative<FileImportFinished>(*event);
    }
    EXPECT_EQ(received.size(), static_cast<std::size_t>(files));
    EXPECT_TRUE(sawFinished);
    EXPECT_LE(furthestAhead, 3);

    // A consumer that reads nothing leaves the producer waiting; dropping the stream ends it.
    auto unread = WorkspaceFolderWalk::makeFileImportEventStream({dir / "f"}, 1);
    // The producer may be blocked on a full queue here, so the reset returns only if destroying
    // the stream wakes it.
    unread.reset();
}

TEST(WorkspaceFolderWalk, StopsDescendingAtTheDepthBoundWithBoundedDescriptors) {
    TemporaryFolder dir;
    constexpr int depth = 70;
    std::string path = dir / "deep";
    makeFolder(path);
    std::vector<std::string> expected;
    // Levels 0 to 70 make 71 folders with one file each. The walk is expected to read levels 0 to
    // 64, which gives 65 files.
    for (int level = 0; level <= depth; ++level) {
        writeFile(path + "/f");
        if (level <= 64) expected.push_back(path + "/f");
        if (level < depth) {
            path += "/d";
            makeFolder(path);
        }
    }
    InstrumentedReader reader;
    FileImportWalkOptions options;
    options.reader = &reader;
    auto stream = WorkspaceFolderWalk::makeFileImportEventStream({dir / "deep"}, 256, options);
    const auto drained = drain(*stream);
    // Left unsorted on purpose: a folder's own file must come before those of its subfolder,
    // whichever the listing names first.
    EXPECT_EQ(drained.files, expected);
    // The one folder left out is at level 65. Those below it are never seen, so they add nothing
    // to the count.
    EXPECT_EQ(std::get<FileImportFinished>(drained.events.back()), (FileImportFinished{65, true, {0, 1}}));
    // One descriptor stays open for each level from 0 to 64 while the walk is at its deepest.
    EXPECT_EQ(reader.maxOpen(), 65);
    EXPECT_EQ(reader.open(), 0);
}

TEST(WorkspaceFolderWalk, RefusesToStartWithoutAThread) {
    auto threads = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
    // Refuses the next thread start, so the error has to come out of the call that makes the
    // stream, and the caller never gets a stream without a producer.
    threads->refuseNext(1);
    FileImportWalkOptions options;
    options.threads = threads;
    EXPECT_THROW(WorkspaceFolderWalk::makeFileImportEventStream({"/"}, 1, options), std::system_error);
}

} // namespace
} // namespace LQBatchRename
