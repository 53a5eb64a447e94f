/*
 * Checks a file write that fills a temporary file beside the target and then renames it over the
 * target, so the target's name leads to the old bytes or the new ones. Some tests go straight to
 * the Linux calls; others use a fake that can fail a chosen call or run a hook before one, while
 * the files still land in a real folder. Listing that folder afterwards is how a leftover
 * temporary file is noticed. The last test needs no disk: it checks how a temporary name is mapped
 * back to its target.
 */
#include "Packages/Support/DurableFileWrite.h"

#include "support/FakeFileSystemCalls.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using LQBatchRename::Infrastructure::DurableWriteError;
using LQBatchRename::Infrastructure::DurableWriteOptions;
using LQBatchRename::Infrastructure::LinuxFileSystemCalls;
using LQBatchRename::Infrastructure::Testing::FakeFileSystemCalls;
using LQBatchRename::TestSupport::readFile;
using LQBatchRename::TestSupport::TemporaryFolder;
using LQBatchRename::TestSupport::writeFile;
using Step = DurableWriteError::Step;

// The iterator gives entries in no set order, so they are sorted for comparison with a fixed list.
// It skips "." and ".." but returns other dot names, which matters because the temporary files are
// named with a leading dot.
std::vector<std::string> durableWriteNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

TEST(DurableFileWrite, ReplacesTheTargetWithExactModeAndLeavesNothingBeside) {
    TemporaryFolder folder;
    const std::string target = folder.path() + "/settings.json";
    writeFile(target, "old");
    // A umask of 077 would cut a mode given only at creation from 0644 to 0600, so the exact mode
    // below shows that the mask had no say. The mask belongs to the whole process and is put back
    // before the checks, as ASSERT_EQ may return early.
    const mode_t previous = ::umask(077);
    LQBatchRename::Infrastructure::writeFileDurably(LinuxFileSystemCalls::shared(), target, "new bytes",
                                                    DurableWriteOptions{.mode = 0644});
    ::umask(previous);
    EXPECT_EQ(readFile(target), "new bytes");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask 07777 drops the file type bits from st_mode but keeps setuid, setgid and sticky, so
    // a stray special bit would fail too.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(durableWriteNamesIn(folder.path()), std::vector<std::string>{"settings.json"});
}

// Each step that fails before the rename leaves the old file and nothing else, and says which
// step and errno; a failed folder sync comes after the rename: the new bytes are in place and the
// failure is reported all the same. Calls in order: openAt 0 (folder), openAt 1 (temporary),
// changeMode 2, write 3, fsync 4, close 5, renameAt2 6, fsync 7 (folder).
TEST(DurableFileWrite, EveryFailedStepIsReportedAndLeavesNoTemporaryFile) {
    struct Case {
        int failingCall;
        int error;
        Step step;
        bool landed;
    };
    // Calls 1 and 2 share createTemporary: a failed mode change counts as part of making the file.
    // Only call 7 expects landed to be true. Adding or moving a system call in the write shifts
    // these indexes.
    const Case cases[] = {
        {0, EACCES, Step::openFolder, false},   {1, ENOSPC, Step::createTemporary, false},
        {2, EPERM, Step::createTemporary, false}, {3, ENOSPC, Step::write, false},
        {4, EIO, Step::syncFile, false},         {5, EIO, Step::close, false},
        {6, EXDEV, Step::rename, false},         {7, EIO, Step::syncFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingCall);
        // A new folder and a new fake for each case restart the call count at 0 and keep one
        // case's files out of the next listing.
        TemporaryFolder folder;
        const std::string target = folder.path() + "/record";
        writeFile(target, "old");
        FakeFileSystemCalls calls;
        calls.failAt(c.failingCall, c.error);
        try {
            LQBatchRename::Infrastructure::writeFileDurably(calls, target, "new");
            // ADD_FAILURE records the failure without throwing, so the handler below is not
            // entered and the contents and listing are still checked.
            ADD_FAILURE() << "the write did not fail";
        } catch (const DurableWriteError& error) {
            EXPECT_EQ(error.step(), c.step);
            EXPECT_EQ(error.error(), c.error);
            EXPECT_EQ(error.landed(), c.landed);
        }
        EXPECT_EQ(readFile(target), c.landed ? "new" : "old");
        EXPECT_EQ(durableWriteNamesIn(folder.path()), std::vector<std::string>{"record"});
    }
}

// Bytes given piece by piece to a path arrive whole and in order; a producer that throws leaves
// the old file and nothing beside it, and its exception goes on.
TEST(DurableFileWrite, WritesPiecesToAPathAndAProducerThatThrowsLeavesTheOldFile) {
    using Write = std::function<void(std::string_view)>;
    TemporaryFolder folder;
    const std::string target = folder.path() + "/export.log";
    writeFile(target, "old");
    std::string expected;
    LQBatchRename::Infrastructure::writeFileDurably(LinuxFileSystemCalls::shared(), target, [&](const Write& write) {
        for (const std::size_t size : {10u, 300'000u, 5u, 1u}) {
            // The letter comes from the bytes gathered so far: offsets 0, 10, 300010 and 300015
            // modulo 26 give 'a', 'k', 'w' and 'b'. Neighbouring pieces therefore differ, and a
            // lost or swapped piece changes the result.
            const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
            expected += piece;
            write(piece);
        }
    });
    EXPECT_EQ(readFile(target), expected);

    // A type local to this test cannot be thrown by the writer itself, so catching it proves that
    // the producer's own exception came through.
    struct ProducerStopped {};
    EXPECT_THROW(LQBatchRename::Infrastructure::writeFileDurably(LinuxFileSystemCalls::shared(), target,
                                                                 [](const Write& write) {
                                                                     write(std::string(400'000, 'x'));
                                                                     throw ProducerStopped{};
                                                                 }),
                 ProducerStopped);
    EXPECT_EQ(readFile(target), expected);
    EXPECT_EQ(durableWriteNamesIn(folder.path()), std::vector<std::string>{"export.log"});
}

TEST(DurableFileWrite, RefusesAnExistingTargetWhenAskedNotToReplaceIt) {
    TemporaryFolder folder;
    const std::string target = folder.path() + "/export.txt";
    writeFile(target, "kept");
    try {
        // With RENAME_NOREPLACE the kernel itself refuses an existing name with EEXIST. The
        // refusal therefore comes at the rename, when the temporary file is already written and
        // has to be removed.
        LQBatchRename::Infrastructure::writeFileDurably(LinuxFileSystemCalls::shared(), target, "new",
                                                        DurableWriteOptions{.renameFlags = RENAME_NOREPLACE});
        ADD_FAILURE() << "an existing target was replaced";
    } catch (const DurableWriteError& error) {
        EXPECT_EQ(error.step(), Step::rename);
        EXPECT_EQ(error.error(), EEXIST);
    }
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_EQ(durableWriteNamesIn(folder.path()), std::vector<std::string>{"export.txt"});
}

TEST(DurableFileWrite, HoldsWhatTheCallerAsksForUntilTheTemporaryFileIsGone) {
    TemporaryFolder folder;
    // A weak pointer watches the hold without prolonging it. Once the callback returns, its local
    // pointer is gone and just the writer's copy keeps the object alive.
    std::weak_ptr<void> held;
    std::string temporaryWhileHeld;
    DurableWriteOptions options;
    options.holdTemporary = [&](int) {
        // The folder starts empty and "journal" does not exist yet, so the first name is the
        // temporary file. This relies on the callback running after that file is created.
        temporaryWhileHeld = durableWriteNamesIn(folder.path()).front();
        auto hold = std::make_shared<int>(1);
        held = hold;
        return std::shared_ptr<void>(hold);
    };
    FakeFileSystemCalls calls;
    // The first fsync is the one on the temporary file, before the rename, so the hold must still
    // be alive there.
    calls.beforeNext("fsync", [&] { EXPECT_FALSE(held.expired()); });
    LQBatchRename::Infrastructure::writeFileDurably(calls, folder.path() + "/journal", "bytes", options);
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(LQBatchRename::Infrastructure::durableWriteTarget(temporaryWhileHeld), "journal");
}

TEST(DurableFileWrite, TellsItsTemporaryNamesFromOtherNames) {
    const std::string made = LQBatchRename::Infrastructure::durableWriteTemporaryName("a.b.evidence");
    EXPECT_EQ(LQBatchRename::Infrastructure::durableWriteTarget(made), "a.b.evidence");
    // Each name breaks the pattern in its own way: no suffix at all, too few digits, a final 'g'
    // that is not hexadecimal, no leading dot, no target name, and a different layout.
    for (const std::string name : {"a.b.evidence", ".a.tmp-0123", ".a.tmp-0123456789abcdeg", "a.tmp-0123456789abcdef",
                                   ".tmp-0123456789abcdef", ".a.0123456789.tmp"}) {
        EXPECT_EQ(LQBatchRename::Infrastructure::durableWriteTarget(name), std::nullopt) << name;
    }
}

} // namespace
