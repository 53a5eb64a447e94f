/*
 * Tests how a file operation finds a free name for an occupied target, decides what to do about a
 * conflict, and resolves paths through links. The name searches run mostly against an in-memory
 * set of paths, with the plain uniqueTarget serving as the reference for the stateful
 * FreeNameSearch. That search remembers what it learnt between calls, so the tests tell it about
 * released paths and compare its answers and its number of checks with the reference. The decision
 * and path tests use temporary folders on the real disk, plus a fake set of system calls where a
 * lookup has to fail with a chosen error.
 */
#include "App/Operation/Rename/FileProcessingConflictResolutionV1.h"

#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <system_error>

namespace LQBatchRename {
namespace {

using namespace FileProcessingConflictResolutionV1;
using Infrastructure::FileProcessingConflictPolicyV1;
using Infrastructure::Testing::TemporaryFolder;
using Infrastructure::Testing::makeFolder;
using Infrastructure::Testing::writeFile;

// A folder of names in memory that counts the existence checks made against it.
struct NameSet {
    // Holds full paths, not bare names, so one set can stand for several folders.
    std::set<std::string> names;
    std::size_t checks = 0;
    ExistenceCheck check() {
        // The check keeps a pointer to this object, so the set must stay in place while the check
        // is used. In return, later changes to the names are seen by a search that was built
        // earlier.
        return [this](const std::string& path) {
            ++checks;
            return names.count(path) > 0;
        };
    }
};

// The target itself is never the answer here, even when it is free: "/d/a.txt" in an empty folder
// gives "/d/a(1).txt". Whether a new name is needed at all is settled by decide.
TEST(UniqueTarget, AppendsTheFirstFreeOrdinalBeforeTheExtension) {
    struct Case {
        const char* name;
        std::string target;
        bool isDirectory;
        std::vector<std::string> taken;
        std::optional<std::string> expected;
    };
    // A leading dot does not start an extension, so ".profile" gets its ordinal at the end. A
    // folder has no extension either, so "photos.2024" is not split at its dot, and a trailing
    // slash is dropped before the ordinal is added.
    const std::vector<Case> cases{
        {"Free", "/d/a.txt", false, {}, "/d/a(1).txt"},
        {"SecondFree", "/d/a.txt", false, {"/d/a(1).txt"}, "/d/a(2).txt"},
        {"GapIsFound", "/d/a.txt", false, {"/d/a(1).txt", "/d/a(3).txt"}, "/d/a(2).txt"},
        {"LastExtensionOnly", "/d/archive.tar.gz", false, {}, "/d/archive.tar(1).gz"},
        {"NoExtension", "/d/README", false, {}, "/d/README(1)"},
        {"HiddenName", "/d/.profile", false, {}, "/d/.profile(1)"},
        {"FolderKeepsItsDots", "/d/photos.2024", true, {}, "/d/photos.2024(1)"},
        {"FolderTrailingSlash", "/d/photos/", true, {}, "/d/photos(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameSet folder{{c.taken.begin(), c.taken.end()}};
        EXPECT_EQ(uniqueTarget(c.target, c.isDirectory, folder.check()), c.expected);
    }

    // The ordinals end at 9999. With all of them taken there is no answer; freeing the last one
    // shows that 9999 itself is still tried.
    NameSet full;
    for (int n = 1; n <= 9999; ++n) full.names.insert("/d/a(" + std::to_string(n) + ").txt");
    EXPECT_EQ(uniqueTarget("/d/a.txt", false, full.check()), std::nullopt);
    full.names.erase("/d/a(9999).txt");
    EXPECT_EQ(uniqueTarget("/d/a.txt", false, full.check()), "/d/a(9999).txt");
}

TEST(UniqueTarget, CountsDanglingLinksAsTaken) {
    TemporaryFolder tmp;
    writeFile(tmp / "a.txt");
    // The link's destination is never created, so a check that followed links would call this name
    // free although the folder has an entry under it.
    ASSERT_EQ(::symlink("nowhere", (tmp / "a(1).txt").c_str()), 0);
    EXPECT_EQ(uniqueTarget(tmp / "a.txt", false, existenceCheck(Infrastructure::LinuxFileSystemCalls::shared())), tmp / "a(2).txt");
}

// The batch search must hand out exactly what a fresh search would, at every step of a random
// run of uses, failed uses, releases and foreign names, while checking far fewer names.
TEST(FreeNameSearch, GivesTheAnswersOfAFreshSearchAtEveryStep) {
    // The generator's sequence is fixed by its seed, so the seed and step in a failure message are
    // enough to replay it.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        NameSet folder;
        FreeNameSearch search(folder.check());
        // Two targets share the leaf "a.txt" in different folders, so anything remembered by leaf
        // alone would give wrong answers.
        const std::vector<std::pair<std::string, bool>> targets{
            {"/d/a.txt", false}, {"/d/b.tar.gz", false}, {"/d/c", true}, {"/e/a.txt", false}};
        for (int step = 0; step < 600; ++step) {
            const auto& [target, isDirectory] = targets[random() % targets.size()];
            // Of ten values, 0 to 4 use the name found, 5 finds a name but leaves it unused, 6 to
            // 8 release a name, and 9 adds a foreign one. A release drawn while the folder is
            // empty adds a foreign name instead.
            const unsigned action = random() % 10;
            if (action < 6) {
                // The reference works on a copy of the current names and starts without memory, so
                // it shows what is free at this very step.
                NameSet fresh{folder.names};
                const auto expected = uniqueTarget(target, isDirectory, fresh.check());
                const auto got = search.uniqueTarget(target, isDirectory);
                ASSERT_EQ(got, expected) << "step " << step;
                // After a failed move the name stays free, so the search must not treat a name as
                // taken merely because it handed it out.
                if (got && action < 5) folder.names.insert(*got); // used; otherwise the move failed
            } else if (action < 9 && !folder.names.empty()) {
                auto it = folder.names.begin();
                std::advance(it, random() % folder.names.size());
                // The path must be reported before the erase, which would destroy the string that
                // the iterator refers to. The report matters because a lower ordinal may open up:
                // with (1) and (2) taken, releasing (1) makes (1) the next answer, not (3).
                search.released(*it);
                folder.names.erase(it);
            } else {
                // A name taken by someone else only ever makes the search go further.
                folder.names.insert("/d/a(" + std::to_string(1 + random() % 40) + ").txt");
            }
        }
    }
}

// A folder that moves away takes its names along; another folder may take its path. What the
// search learnt inside the old folder (and below it) must not decide names in the new one.
TEST(FreeNameSearch, FolderThatLeftTakesWhatWasLearntInsideItAlong) {
    // The first round hands out a(2) in sub, a(1) in sub/deep and a(2) in sub2. The name sub2
    // begins with the same text as sub but lies outside it, which catches a comparison of paths
    // without their separator.
    NameSet folder{{"/d/sub/a.txt", "/d/sub/a(1).txt", "/d/sub/deep/a.txt", "/d/sub2/a.txt", "/d/sub2/a(1).txt"}};
    FreeNameSearch search(folder.check());
    for (const char* target : {"/d/sub/a.txt", "/d/sub/deep/a.txt", "/d/sub2/a.txt"}) {
        const auto got = search.uniqueTarget(target, false);
        ASSERT_TRUE(got);
        folder.names.insert(*got);
    }
    // /d/sub leaves; a folder holding only "a.txt" (and "deep/a.txt") comes in under its name.
    search.released("/d/sub");
    // The search sees the replaced names through its check. The right answers are now a(1) in sub
    // and in sub/deep, where the old memory would go too far, and a(3) in sub2, whose names
    // stayed.
    folder.names = {"/d/sub/a.txt", "/d/sub/deep/a.txt", "/d/sub2/a.txt", "/d/sub2/a(1).txt", "/d/sub2/a(2).txt"};
    for (const char* target : {"/d/sub/a.txt", "/d/sub/deep/a.txt", "/d/sub2/a.txt"}) {
        NameSet fresh{folder.names};
        EXPECT_EQ(search.uniqueTarget(target, false), uniqueTarget(target, false, fresh.check())) << target;
    }
}

// Many items aimed at one target must not make the batch search start again from (1) for each of
// them.
TEST(FreeNameSearch, CollidingBatchCostsLinearChecks) {
    constexpr int items = 600;
    NameSet fresh;
    NameSet batch;
    FreeNameSearch search(batch.check());
    for (int i = 0; i < items; ++i) {
        const auto expected = uniqueTarget("/d/a.txt", false, fresh.check());
        const auto got = search.uniqueTarget("/d/a.txt", false);
        ASSERT_EQ(got, expected);
        fresh.names.insert(*expected);
        batch.names.insert(*got);
    }
    // With k names taken, a fresh search must rule out k ordinals and then test the next. Over 600
    // items that is 1 + 2 + ... + 600 = 180300 checks, just above the bound of 180000.
    EXPECT_GT(fresh.checks, static_cast<std::size_t>(items) * items / 2);
    // The batch may spend two checks per item on average, 1200 in all, for the same answers.
    EXPECT_LE(batch.checks, static_cast<std::size_t>(2 * items));
}

// Source and target being the same place comes first: it yields no operation although the target
// exists and overwriting is not allowed. A free target is used as it is, and the policy matters
// once something else holds it.
TEST(TargetDecision, FollowsThePolicyOnlyWhenTheTargetIsTaken) {
    TemporaryFolder tmp;
    writeFile(tmp / "source.txt");
    writeFile(tmp / "taken.txt");
    makeFolder(tmp / "real");
    // Gives the same file a second spelling, so a comparison of the path texts alone would miss
    // that source and target are one.
    ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "via").c_str()), 0);
    writeFile(tmp / "real/file.txt");
    using Policy = FileProcessingConflictPolicyV1;
    Infrastructure::FileSystemCalling& calls = Infrastructure::LinuxFileSystemCalls::shared();
    const ExistenceCheck exists = existenceCheck(calls);
    EXPECT_EQ(decide(tmp / "source.txt", tmp / "source.txt", false, Policy::noOverwrite, nullptr, exists, calls), Decision::noOp());
    EXPECT_EQ(decide(tmp / "via/file.txt", tmp / "real/./file.txt", false, Policy::noOverwrite, nullptr, exists, calls), Decision::noOp());
    EXPECT_EQ(decide(tmp / "source.txt", tmp / "free.txt", false, Policy::noOverwrite, nullptr, exists, calls), Decision::proceed(tmp / "free.txt"));
    EXPECT_EQ(decide(tmp / "source.txt", tmp / "taken.txt", false, Policy::noOverwrite, nullptr, exists, calls), Decision::occupied());
    EXPECT_EQ(decide(tmp / "source.txt", tmp / "taken.txt", false, Policy::automaticRename, nullptr, exists, calls),
              Decision::proceed(tmp / "taken(1).txt"));
    // This check calls every path taken, so the automatic rename runs out of ordinals and must
    // report that instead of proceeding.
    EXPECT_EQ(decide("/d/s", "/d/t", false, Policy::automaticRename, nullptr, [](const std::string&) { return true; }, calls),
              Decision::noFreeName());
}

// The folders above an item are resolved, but a link named last stays itself, since an operation
// on it concerns the link. The resolvingAllLinks variant follows that last link too.
TEST(CanonicalFileURL, ResolvesLinksInFoldersButNeverTheItemItself) {
    TemporaryFolder tmp;
    makeFolder(tmp / "real");
    ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "via").c_str()), 0);
    writeFile(tmp / "real/file");
    ASSERT_EQ(::symlink((tmp / "real/file").c_str(), (tmp / "real/alias").c_str()), 0);
    const std::string real = CanonicalFileURLV1::resolvingAllLinks(tmp.path(), Infrastructure::LinuxFileSystemCalls::shared()); // /tmp itself may be a link

    EXPECT_EQ(CanonicalFileURLV1::resolve(tmp / "via/file", Infrastructure::LinuxFileSystemCalls::shared()), real + "/real/file");
    // The folder x does not exist, yet x/.. cancels out, and the trailing slash goes as well.
    EXPECT_EQ(CanonicalFileURLV1::resolve(tmp / "via/./x/../file/", Infrastructure::LinuxFileSystemCalls::shared()), real + "/real/file");
    EXPECT_EQ(CanonicalFileURLV1::resolve(tmp / "via/alias", Infrastructure::LinuxFileSystemCalls::shared()), real + "/real/alias");
    EXPECT_EQ(CanonicalFileURLV1::resolve(tmp / "via/missing/deeper", Infrastructure::LinuxFileSystemCalls::shared()), real + "/real/missing/deeper");
    EXPECT_EQ(CanonicalFileURLV1::resolve("/", Infrastructure::LinuxFileSystemCalls::shared()), "/");
    EXPECT_EQ(CanonicalFileURLV1::resolvingAllLinks(tmp / "via", Infrastructure::LinuxFileSystemCalls::shared()), real + "/real");
    EXPECT_EQ(CanonicalFileURLV1::resolvingAllLinks(tmp / "via/alias", Infrastructure::LinuxFileSystemCalls::shared()), real + "/real/file");
    // No other platform's folder aliases are invented.
    EXPECT_EQ(CanonicalFileURLV1::resolve("/tmpx/a", Infrastructure::LinuxFileSystemCalls::shared()), "/tmpx/a");
    // A reverse search limited to position 0 finds the text only at the start of the path, so npos
    // means that the path does not begin with it.
    EXPECT_EQ(CanonicalFileURLV1::resolve(real + "/real/file", Infrastructure::LinuxFileSystemCalls::shared()).rfind("/private", 0), std::string::npos);
}

// A lookup that finds nothing there keeps the longest prefix that resolves; any other failure
// leaves the path's real place unknown and ends the resolution with its error, never a guess.
TEST(CanonicalFileURL, ResolvesPastAMissingItemButThrowsWhenALookupCannotTell) {
    TemporaryFolder tmp;
    makeFolder(tmp / "real");
    writeFile(tmp / "real/file");
    const std::string real = CanonicalFileURLV1::resolvingAllLinks(tmp.path(), Infrastructure::LinuxFileSystemCalls::shared());
    const struct {
        int error;
        bool resolvesAsWritten;
    } cases[] = {{ENOENT, true}, {ENOTDIR, true}, {EIO, false}, {ENOMEM, false}, {EACCES, false}, {ELOOP, false}, {ENOSYS, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        Infrastructure::Testing::FakeFileSystemCalls calls;
        // No prefix can be resolved while this lookup keeps failing, so a path that is still
        // returned has its links untouched.
        calls.failEvery("resolvePath", c.error);
        // Both functions have the same signature and must treat failures alike, so one loop covers
        // them.
        for (const auto resolution : {&CanonicalFileURLV1::resolve, &CanonicalFileURLV1::resolvingAllLinks}) {
            if (c.resolvesAsWritten) {
                // The expected path starts from the folder as written, not from its resolved form.
                // Only the "./" is tidied away.
                EXPECT_EQ(resolution(tmp / "real/./file", calls), tmp / "real/file");
                continue;
            }
            try {
                resolution(tmp / "real/file", calls);
                // Reached when nothing was thrown. The failure is recorded without stopping, so
                // the remaining errors are still tried.
                ADD_FAILURE() << "a lookup that could not tell resolved";
            } catch (const std::system_error& error) {
                // The original error number must survive in the exception, so that a caller can
                // tell the causes apart.
                EXPECT_EQ(error.code().value(), c.error);
            }
        }
    }

    // On the disk: a folder below a file is missing; a loop of links cannot be resolved.
    Infrastructure::FileSystemCalling& disk = Infrastructure::LinuxFileSystemCalls::shared();
    // The prefix up to the file resolves, and the rest is appended unchanged.
    EXPECT_EQ(CanonicalFileURLV1::resolve(tmp / "real/file/below/x", disk), real + "/real/file/below/x");
    // The link points at itself, so following it can never end.
    ASSERT_EQ(::symlink((tmp / "loop").c_str(), (tmp / "loop").c_str()), 0);
    EXPECT_EQ(CanonicalFileURLV1::resolve(tmp / "loop", disk), real + "/loop") << "the item itself is never followed";
    try {
        // Here the loop stands in the folder part, which has to be followed, so the same link now
        // ends the resolution with an error.
        CanonicalFileURLV1::resolve(tmp / "loop/x", disk);
        ADD_FAILURE() << "a path through a loop of links resolved";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ELOOP);
    }
}

} // namespace
} // namespace LQBatchRename
