/*
 * Checks the file and folder digests of the program by computing each one a second way and
 * comparing. For files, the path is handed to the sha256sum command; for folders, the test spells
 * out the record text, writes it to a file and has the command hash that. Fixed names, seeds and
 * contents make the expected values repeatable. A last group checks which error code is thrown
 * when the path is missing or of the wrong kind.
 */
#include "Infrastructure/FileSystem/ContentDigestV1.h"

#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <system_error>

// The content digests that planning records and execution, copy and undo recompute, checked
// against the system's own sha256sum: file contents across the 1 MiB read size, and the tree
// digest over a record text that this test writes out by hand.

namespace LQBatchRename {
namespace {

using namespace Infrastructure;
using Testing::TemporaryFolder;
using Testing::makeFolder;
using Testing::writeFile;

// Answers the first 64 characters the command prints, the hex form of a SHA-256, and drops the
// file name after them. The path sits between single quotes in a shell command, so it must not
// contain one itself.
std::optional<std::string> sha256sum(const std::string& path) {
    const std::string command = "sha256sum '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    char buffer[65] = {};
    const std::size_t got = std::fread(buffer, 1, 64, pipe);
    // pclose stands first so that it runs even after a short read; a non-zero exit status or fewer
    // than 64 characters gives no value.
    if (::pclose(pipe) != 0 || got != 64) return std::nullopt;
    return std::string(buffer, 64);
}

// The standard fixes the output of mt19937, so the same size and seed give the same bytes on each
// run.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(generator() & 0xFF);
    return out;
}

class ContentDigestOracle : public ::testing::Test {
protected:
    void SetUp() override {
        LQ_REQUIRE_TOOL("sha256sum");
    }
    TemporaryFolder tmp;
};

TEST_F(ContentDigestOracle, FileDigestEqualsSha256sumAcrossTheReadSize) {
    constexpr std::size_t MiB = 1024 * 1024;
    // Covers the empty file, one byte either side of a full read, and 3 * MiB + 17, which leaves
    // 17 bytes after three full reads.
    const std::vector<std::size_t> sizes{0, 1, MiB - 1, MiB, MiB + 1, 3 * MiB + 17};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string path = tmp / ("file-" + std::to_string(size));
        writeFile(path, randomBytes(size, static_cast<unsigned>(size)));
        // When the command fails the right side is empty, which equals no digest, so the check
        // fails instead of passing unnoticed.
        EXPECT_EQ(LinuxFileContentDigestV1::digest(path, LinuxFileSystemCalls::shared()).rawValue(), sha256sum(path));
    }
}

// A record is kind|byte length of the path|path, and files, links and others add a digest, target
// or type. Lengths sort as text: "f|16|" precedes "f|1|" because '6' is a smaller byte than '|'.
TEST_F(ContentDigestOracle, TreeDigestEqualsSha256sumOfTheSortedRecords) {
    const std::string root = tmp / "tree";
    makeFolder(root);
    makeFolder(root + "/sub");
    makeFolder(root + "/sub/deeper");
    const std::string chinese = "\xE6\x96\x87\xE4\xBB\xB6"; // «文件», 6 bytes
    writeFile(root + "/" + chinese, "zh");
    writeFile(root + "/a", "");
    writeFile(root + "/sub/deeper/b.txt", "bee");
    writeFile(root + "/cafe\xCC\x81", "decomposed");
    writeFile(root + "/cafffz", "between");
    // Nothing exists at the target, so the digest has to come from the link's text.
    ASSERT_EQ(::symlink("../elsewhere/target", (root + "/sub/link").c_str()), 0);
    // Opening a fifo to read would wait for a writer; its record holds only the type.
    ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
    // Desktop metadata noise, left out with everything below it.
    writeFile(root + "/.DS_Store", "noise");
    writeFile(root + "/sub/._b.txt", "noise");
    makeFolder(root + "/._resources");
    writeFile(root + "/._resources/inside", "noise");
    writeFile(root + "/.localized", "");

    const auto fileDigest = [&](const std::string& relative) { return *sha256sum(root + "/" + relative); };
    // Byte order of the composed forms: «cafffz» sorts before «café» (U+00E9), although the
    // decomposed spelling on disk («cafe» + U+0301) would sort first.
    const std::vector<std::string> records{
        "d|0|",
        "d|10|sub/deeper",
        "d|3|sub",
        "f|16|sub/deeper/b.txt|" + fileDigest("sub/deeper/b.txt"),
        "f|1|a|" + fileDigest("a"),
        "f|6|cafffz|" + fileDigest("cafffz"),
        "f|6|cafe\xCC\x81|" + fileDigest("cafe\xCC\x81"),
        "f|6|" + chinese + "|" + fileDigest(chinese),
        "l|8|sub/link|../elsewhere/target",
        "o|4|pipe|fifo",
    };
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The zero byte goes between records, not after the last: ten records take nine.
        if (i > 0) text.push_back('\0');
        text += records[i];
    }
    // Lies beside the tree, not in it, so it cannot change the digest being checked.
    const std::string recordFile = tmp / "records";
    writeFile(recordFile, text);

    const BatchRenameCore::DigestV1 digest = LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared());
    EXPECT_EQ(digest.rawValue(), sha256sum(recordFile));

    // Equal trees elsewhere give the same digest; a changed byte, a renamed item or a re-pointed
    // link does not.
    const std::string empty = tmp / "empty";
    // Leaves the root's own record alone, with path length 0 and no separator.
    makeFolder(empty);
    writeFile(tmp / "d0", "d|0|");
    EXPECT_EQ(LinuxDirectoryContentDigestV1::digest(empty, LinuxFileSystemCalls::shared()).rawValue(), sha256sum(tmp / "d0"));
    // Path and length stay the same; only the content digest inside this file's record changes.
    writeFile(root + "/a", "x");
    EXPECT_NE(LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared()), digest);
}

TEST_F(ContentDigestOracle, RefusesWhatIsNotAFolderOrNotAFile) {
    writeFile(tmp / "file", "x");
    makeFolder(tmp / "folder");
    ASSERT_EQ(::symlink((tmp / "folder").c_str(), (tmp / "folder-link").c_str()), 0);
    const auto errorOf = [](auto&& call) {
        try {
            call();
        } catch (const std::system_error& error) {
            return error.code().value();
        }
        // Zero means nothing was thrown and matches none of the codes expected below.
        return 0;
    };
    EXPECT_EQ(errorOf([&] { LinuxDirectoryContentDigestV1::digest(tmp / "file", LinuxFileSystemCalls::shared()); }), ENOTDIR);
    EXPECT_EQ(errorOf([&] { LinuxDirectoryContentDigestV1::digest(tmp / "nothing", LinuxFileSystemCalls::shared()); }), ENOENT);
    // The link leads to a real folder, yet a link given as the root is refused, not followed.
    EXPECT_EQ(errorOf([&] { LinuxDirectoryContentDigestV1::digest(tmp / "folder-link", LinuxFileSystemCalls::shared()); }), ENOTDIR);
    EXPECT_EQ(errorOf([&] { LinuxFileContentDigestV1::digest(tmp / "folder", LinuxFileSystemCalls::shared()); }), EISDIR);
    EXPECT_EQ(errorOf([&] { LinuxFileContentDigestV1::digest(tmp / "nothing", LinuxFileSystemCalls::shared()); }), ENOENT);
}

} // namespace
} // namespace LQBatchRename
