#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FolderDescent.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/VerifiedCopyRemovalV1.h"
#include "Infrastructure/FileSystem/VerifiedFileTransferV1.h"
#include "Packages/Support/FileSystemCalling.h"

#include "Packages/Support/SHA256.h"
#include "Packages/Support/UnicodeText.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Trees far deeper than the call stack or the descriptor limit allow one frame or one open
// folder per level: the content digest, tree removal and the verified copy walk them with a
// stack of their own and a bounded number of descriptors.

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DigestV1;
using Testing::TemporaryFolder;
using Testing::makeFolder;
using Testing::writeFile;

constexpr int kDeep = 19'000;
// Far below the depth: a walk that held one descriptor per level would run out.
constexpr rlim_t kDescriptorLimit = 128;

int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

std::vector<std::string> listNames(int folderFD) {
    std::vector<std::string> names;
    DIR* dir = ::fdopendir(::dup(folderFD));
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// A chain of `depth` folders named "d" below `parent`, made relative to one open folder at a
// time; the deepest holds the file "f" ("bottom").
bool makeChain(const std::string& parent, int depth) {
    int fd = openFolder(parent);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool wrote = file >= 0 && ::write(file, "bottom", 6) == 6;
    if (file >= 0) ::close(file);
    ::close(fd);
    return wrote;
}

// Empties `folder` without recursion and with two descriptors at most: down into the first
// folder that is not empty, up through ".." once a folder is empty. Mounts below it are left
// alone (the temporary folder detaches them).
void emptyFolder(const std::string& folder) {
    int fd = openFolder(folder);
    if (fd < 0) return;
    struct stat top {};
    ::fstat(fd, &top);
    for (;;) {
        bool descended = false;
        for (const std::string& name : listNames(fd)) {
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISDIR(st.st_mode)) {
                ::unlinkat(fd, name.c_str(), 0);
            } else if (st.st_dev == top.st_dev && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
                const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0) continue;
                ::close(fd);
                fd = next;
                descended = true;
                break;
            }
        }
        if (descended) continue;
        struct stat here {};
        ::fstat(fd, &here);
        if (here.st_dev == top.st_dev && here.st_ino == top.st_ino) break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (parent < 0) return;
        fd = parent;
    }
    ::close(fd);
}

// Runs `body` in a forked child with few descriptors and answers its exit code, or a text
// saying how it died (a stack overflow ends it with a signal, or ASan's report and abort).
std::string inChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        const rlimit limit{kDescriptorLimit, kDescriptorLimit};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(90);
        // A walk that never ends fails instead of hanging the suite; a busy machine may take ten
        // minutes over the whole chain under the sanitizers.
        ::alarm(1200);
        int code = 91;
        try {
            code = body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child threw: %s\n", error.what());
            code = 92;
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "waitpid failed";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

std::string sha256Hex(std::string_view bytes) {
    BatchRenameCore::SHA256Hasher hasher;
    hasher.update(bytes);
    return BatchRenameCore::lowercaseHex(hasher.finish());
}

// The tree digest of a chain made by makeChain, written out from the record format.
std::string chainDigest(int depth) {
    std::vector<std::string> records{"d|0|"};
    std::string rel;
    for (int i = 0; i < depth; ++i) {
        rel += rel.empty() ? "d" : "/d";
        records.push_back("d|" + std::to_string(rel.size()) + "|" + rel);
    }
    const std::string file = rel + "/f";
    records.push_back("f|" + std::to_string(file.size()) + "|" + file + "|" + sha256Hex("bottom"));
    std::sort(records.begin(), records.end());
    BatchRenameCore::SHA256Hasher hasher;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) hasher.update(std::string_view("\0", 1));
        hasher.update(records[i]);
    }
    return BatchRenameCore::lowercaseHex(hasher.finish());
}

// The tree digest as a plain recursive walk computes it: the reference the bounded walk must
// agree with byte for byte.
struct RecursiveDigest {
    std::vector<std::string> records{"d|0|"};
    std::size_t leftOut = 0;

    void walk(int folderFD, const std::string& prefix) {
        for (const std::string& name : listNames(folderFD)) {
            if (LinuxDirectoryContentDigestV1::isFinderMetadataNoise(name)) {
                ++leftOut;
                continue;
            }
            const std::string rel = prefix.empty() ? name : prefix + "/" + name;
            const std::string head = "|" + std::to_string(rel.size()) + "|" + rel;
            struct stat st {};
            if (::fstatat(folderFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("stat");
            if (S_ISLNK(st.st_mode)) {
                char target[4096];
                const ssize_t got = ::readlinkat(folderFD, name.c_str(), target, sizeof target);
                records.push_back("l" + head + "|" + std::string(target, static_cast<std::size_t>(got)));
            } else if (S_ISDIR(st.st_mode)) {
                records.push_back("d" + head);
                const int child = ::openat(folderFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                walk(child, rel);
                ::close(child);
            } else if (S_ISREG(st.st_mode)) {
                const int file = ::openat(folderFD, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                std::string bytes;
                char buffer[4096];
                for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) > 0;) {
                    bytes.append(buffer, static_cast<std::size_t>(got));
                }
                ::close(file);
                records.push_back("f" + head + "|" + sha256Hex(bytes));
            } else {
                records.push_back("o" + head + "|" + (S_ISFIFO(st.st_mode) ? "fifo" : "other"));
            }
        }
    }

    std::string digest() {
        std::vector<std::pair<std::string, std::string>> keyed;
        for (const std::string& record : records) {
            keyed.emplace_back(BatchRenameCore::UnicodeText::toNFC(record), record);
        }
        std::sort(keyed.begin(), keyed.end());
        BatchRenameCore::SHA256Hasher hasher;
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            if (i > 0) hasher.update(std::string_view("\0", 1));
            hasher.update(keyed[i].second);
        }
        return BatchRenameCore::lowercaseHex(hasher.finish());
    }
};

// A tree of every kind of entry, deeper than the descriptors the walk holds, with entries left
// to visit at every level after the walk comes back up from below.
void makeMixedTree(const std::string& root) {
    makeFolder(root);
    std::string folder = root;
    for (int level = 0; level < 2 * static_cast<int>(FolderDescent::kHeldFolders) + 5; ++level) {
        writeFile(folder + "/a" + std::to_string(level), "bytes " + std::to_string(level));
        if (level % 3 == 0) makeFolder(folder + "/empty");
        if (level % 5 == 0) ::symlink("../somewhere", (folder + "/link").c_str());
        if (level % 7 == 0) ::mkfifo((folder + "/pipe").c_str(), 0600);
        if (level % 4 == 0) writeFile(folder + "/._noise", "noise");
        if (level % 6 == 0) writeFile(folder + "/cafe\xCC\x81", "decomposed");
        if (level % 6 == 3) writeFile(folder + "/caf\xC3\xA9", "composed");
        folder += level % 2 == 0 ? "/\xE6\x96\x87" : "/z";
        makeFolder(folder);
        writeFile(folder + "/../zz" + std::to_string(level), "after the folder");
    }
}

class DeepTree : public ::testing::Test {
protected:
    void TearDown() override { emptyFolder(tmp.path()); }
    TemporaryFolder tmp;
};

TEST_F(DeepTree, TheBoundedDigestEqualsTheRecursiveOneOnAMixedTree) {
    const std::string root = tmp / "mixed";
    makeMixedTree(root);
    RecursiveDigest reference;
    const int fd = openFolder(root);
    reference.walk(fd, "");
    ::close(fd);
    ASSERT_GT(reference.leftOut, 0u);

    std::size_t leftOut = 0;
    const int parent = openFolder(tmp.path());
    const DigestV1 digest =
        LinuxDirectoryContentDigestV1::digestAt(parent, "mixed", LinuxFileSystemCalls::shared(), &leftOut);
    ::close(parent);
    EXPECT_EQ(digest.rawValue(), reference.digest());
    EXPECT_EQ(leftOut, reference.leftOut);
    EXPECT_EQ(LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared()), digest);
}

TEST_F(DeepTree, DigestsAChainOfNineteenThousandFoldersWithFewDescriptors) {
    ASSERT_TRUE(makeChain(tmp.path(), kDeep));
    const std::string expected = chainDigest(kDeep - 1); // the digest starts at the first folder
    const std::string path = tmp / "d";
    EXPECT_EQ(inChild([&] {
                  const int parent = openFolder(path.substr(0, path.size() - 2));
                  std::size_t leftOut = 9;
                  const DigestV1 digest =
                      LinuxDirectoryContentDigestV1::digestAt(parent, "d", LinuxFileSystemCalls::shared(), &leftOut);
                  if (digest.rawValue() == expected && leftOut == 0) return 0;
                  std::fprintf(stderr, "digest %s, expected %s, left out %zu\n", digest.rawValue().c_str(),
                               expected.c_str(), leftOut);
                  return 1;
              }),
              "exit 0");
}

// The verified copy (its special-file check, copy, sync and digests) and the verified removal of
// the copy (digest, mount check, tree removal), on tmpfs where a sync costs nothing.
TEST_F(DeepTree, CopiesAndRemovesAChainOfNineteenThousandFoldersWithFewDescriptors) {
    const std::string volume = tmp / "volume";
    makeFolder(volume);
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    LQ_REQUIRE_DONE(tmp.mountTmpfs(volume, "size=512m,nr_inodes=100k,mode=0755"));
    makeFolder(volume + "/src");
    makeFolder(volume + "/dst");
    ASSERT_TRUE(makeChain(volume + "/src", kDeep));
    const std::string expected = chainDigest(kDeep - 1);
    EXPECT_EQ(inChild([&] {
                  VerifiedFileTransferV1::installLogSink([](VerifiedFileTransferV1::LogLevel, const std::string&) {});
                  auto reader = std::make_shared<LinuxFileIdentityReader>();
                  const std::string source = volume + "/src/d";
                  const DigestV1 digest = LinuxDirectoryContentDigestV1::digest(source, LinuxFileSystemCalls::shared());
                  if (digest.rawValue() != expected) return 1;
                  // Published only once the copy's own digest equals the source's.
                  VerifiedFileTransferV1(reader, LinuxFileSystemCalls::shared()).copy(source, volume + "/dst/copy", reader->identity(source), digest,
                                                      true, BatchRenameCore::UUID::random(), "item");
                  if (Testing::namesIn(volume + "/dst") != std::vector<std::string>{"copy"}) return 3;
                  // Removing the copy again checks its digest and its mounts, then removes the tree.
                  const std::string copy = volume + "/dst/copy";
                  const int folder = openFolder(volume + "/dst");
                  VerifiedCopyRemovalV1::remove(LinuxFileSystemCalls::shared(), *reader, folder, "copy",
                                                reader->identity(copy), digest, true);
                  ::close(folder);
                  return Testing::namesIn(volume + "/dst").empty() ? 0 : 4;
              }),
              "exit 0");
    emptyFolder(volume);
}

// A folder given up on the way down and moved away before the walk comes back is refused, not
// taken for the folder it replaced; one whose ".." cannot be opened is reached by name instead.
TEST_F(DeepTree, ADescentChecksTheFoldersItReopens) {
    makeFolder(tmp / "a");
    makeFolder(tmp / "a/b");
    makeFolder(tmp / "a/b/c");
    makeFolder(tmp / "elsewhere");
    FileSystemCalling& calls = LinuxFileSystemCalls::shared();
    const auto enter = [&](FolderDescent& descent, const char* name) {
        ScopedDescriptor folder(calls, calls.openAt(descent.current(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
        ASSERT_TRUE(folder.valid()) << name;
        ASSERT_EQ(descent.enter(std::move(folder), name), 0) << name;
    };
    const int root = openFolder(tmp.path());
    {
        FolderDescent descent(calls, root, 1);
        enter(descent, "a");
        enter(descent, "b");
        enter(descent, "c");
        // c now lies in another folder: its ".." is no longer b.
        ASSERT_EQ(::rename((tmp / "a/b/c").c_str(), (tmp / "elsewhere/c").c_str()), 0);
        errno = 0;
        EXPECT_EQ(descent.leave(), -1);
        EXPECT_EQ(errno, ESTALE);
    }
    ASSERT_EQ(::rename((tmp / "elsewhere/c").c_str(), (tmp / "a/b/c").c_str()), 0);
    ASSERT_EQ(::chmod((tmp / "a/b/c").c_str(), 0444), 0); // ".." of c needs search permission on c
    struct stat b {};
    ASSERT_EQ(::stat((tmp / "a/b").c_str(), &b), 0);
    EXPECT_EQ(Testing::runAsUnprivilegedUser([&] {
                  FolderDescent descent(calls, root, 1);
                  for (const char* name : {"a", "b", "c"}) {
                      const int fd = calls.openAt(descent.current(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
                      if (fd < 0 || descent.enter(ScopedDescriptor(calls, fd), name) != 0) return 1;
                  }
                  if (::openat(descent.current(), "..", O_RDONLY | O_DIRECTORY) >= 0) return 2; // not the case to test
                  if (descent.leave() != 0) return 3;
                  struct stat st {};
                  if (::fstat(descent.current(), &st) != 0 || st.st_ino != b.st_ino || st.st_dev != b.st_dev) return 4;
                  if (descent.leave() != 0 || descent.leave() != 0 || descent.current() != root) return 5;
                  return 0;
              }),
              0);
    ::close(root);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
