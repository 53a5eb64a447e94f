/*
 * Pins the exact bytes the content digest hashes. Each test builds a small tree in a temporary
 * folder, digests it through the real Linux calls and compares the result with a SHA-256 computed
 * from text spelled out by hand. A file hashes as its bare contents. A folder hashes as a list of
 * entries, each giving a kind letter, the path's byte length and the path, then a file's own hash
 * or a link's target.
 */
#include "Infrastructure/Operation/FoundationOperationContentDigestV1.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/SHA256.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::sha256Hex;
using Testing::TemporaryFolder;
using Testing::makeFolder;
using Testing::writeFile;

// Joins entries with a NUL between them and none at the end. It does not sort: the caller lists
// them in the order the digest expects.
std::string entries(std::initializer_list<std::string> sorted) {
    std::string joined;
    for (const std::string& entry : sorted) {
        if (!joined.empty()) joined.push_back('\0');
        joined += entry;
    }
    return joined;
}

// Returns 0 when nothing is thrown, so an expected errno also proves the call failed. Exceptions
// of other types pass through and fail the test.
int errnoOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

// The digests relaunch recovery takes are the ones the rename adapters record.
TEST(OperationContentDigest, AgreesWithTheFileSystemLayerForFilesAndFolders) {
    TemporaryFolder tmp;
    writeFile(tmp / "empty", "");
    EXPECT_EQ(FoundationOperationContentDigestV1::digest(tmp / "empty", LinuxFileSystemCalls::shared()).rawValue(), sha256Hex(""));
    // The three odd bytes make a reader using power-of-two blocks, from 4 bytes to 1 MiB, end on a
    // partial one.
    const std::string big(1024 * 1024 + 3, 'x');
    writeFile(tmp / "big", big);
    EXPECT_EQ(FoundationOperationContentDigestV1::digest(tmp / "big", LinuxFileSystemCalls::shared()), DigestV1::sha256(big));
    EXPECT_EQ(FoundationOperationContentDigestV1::digest(tmp / "big", LinuxFileSystemCalls::shared()), LinuxFileContentDigestV1::digest(tmp / "big", LinuxFileSystemCalls::shared()));

    const std::string root = tmp / "tree";
    makeFolder(root);
    EXPECT_EQ(FoundationOperationContentDigestV1::digest(root, LinuxFileSystemCalls::shared()).rawValue(), sha256Hex("d|0|"));
    makeFolder(root + "/sub");
    writeFile(root + "/sub/a.txt", "A");
    // Neither this file nor the "._cache" folder and its child appears in the expected entries.
    writeFile(root + "/.DS_Store", "noise");
    makeFolder(root + "/._cache");
    writeFile(root + "/._cache/child.txt", "noise");
    // The target does not exist; a link inside the tree is recorded by its target text.
    ASSERT_EQ(::symlink("../elsewhere", (root + "/link").c_str()), 0);
    const std::string expected =
        entries({"d|0|", "d|3|sub", "f|9|sub/a.txt|" + sha256Hex("A"), "l|4|link|../elsewhere"});
    EXPECT_EQ(FoundationOperationContentDigestV1::digest(root, LinuxFileSystemCalls::shared()).rawValue(), sha256Hex(expected));
    EXPECT_EQ(FoundationOperationContentDigestV1::directoryDigest(root, LinuxFileSystemCalls::shared()), LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared()));
}

TEST(OperationContentDigest, CountsTheStoredBytesOfAName) {
    TemporaryFolder tmp;
    const std::string precomposed = tmp / "nfc";
    const std::string decomposed = tmp / "nfd";
    makeFolder(precomposed);
    makeFolder(decomposed);
    // Here "é" takes two bytes, so the name counts 3 + 2 + 4 = 9; decomposed, it counts 4 + 2 + 4
    // = 10.
    writeFile(precomposed + "/caf\xC3\xA9.txt", "");
    writeFile(decomposed + "/cafe\xCC\x81.txt", "");
    // "é.txt": 6 bytes precomposed, 7 decomposed.
    writeFile(precomposed + "/\xC3\xA9.txt", "");
    writeFile(decomposed + "/e\xCC\x81.txt", "");
    const std::string e = sha256Hex("");
    EXPECT_EQ(FoundationOperationContentDigestV1::digest(precomposed, LinuxFileSystemCalls::shared()).rawValue(),
              sha256Hex(entries({"d|0|", "f|6|\xC3\xA9.txt|" + e, "f|9|caf\xC3\xA9.txt|" + e})));
    // Entries sort as text, so "f|10|" precedes "f|7|". By numeric length this pair would swap; by
    // name the precomposed pair would.
    EXPECT_EQ(FoundationOperationContentDigestV1::digest(decomposed, LinuxFileSystemCalls::shared()).rawValue(),
              sha256Hex(entries({"d|0|", "f|10|cafe\xCC\x81.txt|" + e, "f|7|e\xCC\x81.txt|" + e})));
}

TEST(OperationContentDigest, FollowsALinkAtThePathAndRefusesWhatCannotBeDigested) {
    TemporaryFolder tmp;
    writeFile(tmp / "file", "data");
    makeFolder(tmp / "folder");
    writeFile(tmp / "folder/x", "x");
    ASSERT_EQ(::symlink("file", (tmp / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink("folder", (tmp / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (tmp / "dangling").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a digest that did so
    // would hang here.
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(FoundationOperationContentDigestV1::digest(tmp / "to-file", LinuxFileSystemCalls::shared()), DigestV1::sha256("data"));
    // The root's entry has an empty path, so the name it was reached by leaves the digest
    // unchanged.
    EXPECT_EQ(FoundationOperationContentDigestV1::digest(tmp / "to-folder", LinuxFileSystemCalls::shared()),
              FoundationOperationContentDigestV1::digest(tmp / "folder", LinuxFileSystemCalls::shared()));
    EXPECT_EQ(errnoOf([&] { FoundationOperationContentDigestV1::digest(tmp / "missing", LinuxFileSystemCalls::shared()); }), ENOENT);
    EXPECT_EQ(errnoOf([&] { FoundationOperationContentDigestV1::digest(tmp / "dangling", LinuxFileSystemCalls::shared()); }), ENOENT);
    EXPECT_EQ(errnoOf([&] { FoundationOperationContentDigestV1::digest(tmp / "fifo", LinuxFileSystemCalls::shared()); }), EINVAL);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
