#include "Infrastructure/FileSystem/ContentDigestV1.h"

#include "Infrastructure/FileSystem/FolderDescent.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/SHA256.h"
#include "Packages/Support/UnicodeText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DigestV1;

namespace {

[[noreturn]] void throwErrno(int value, const char* operation) {
    throw std::system_error(value, std::system_category(), operation);
}

constexpr std::size_t kChunk = 1024 * 1024;

std::string linkText(FileSystemCalling& calls, int directoryFD, const std::string& name) {
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t got = calls.readLinkAt(directoryFD, name.c_str(), buffer.data(), buffer.size());
        if (got < 0) throwErrno(errno, "readlinkat");
        if (static_cast<std::size_t>(got) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(got));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

const char* otherTypeText(mode_t mode) {
    if (S_ISFIFO(mode)) return "fifo";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISCHR(mode)) return "character-device";
    if (S_ISBLK(mode)) return "block-device";
    return "other";
}

// The records of the tree below the root folder, depth first, in the order the file system lists
// names. The walk keeps its own stack, so the depth of a tree costs heap, never call stack, and
// holds a bounded number of descriptors (FolderDescent).
struct TreeWalk {
    FileSystemCalling& calls;
    std::vector<std::string> records;
    std::size_t leftOut = 0;

    struct Level {
        std::vector<std::string> names;
        std::size_t next = 0;
        std::size_t prefixSize = 0; // of `path` when this folder was entered
    };

    void walk(int rootFD) {
        FolderDescent descent(calls, rootFD);
        std::vector<Level> levels(1);
        if (calls.listDirectory(rootFD, levels.back().names) != 0) throwErrno(errno, "readdir");
        std::string path; // relative path of the folder the walk is in
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next == level.names.size()) {
                path.resize(level.prefixSize);
                levels.pop_back();
                if (!levels.empty() && descent.leave() != 0) throwErrno(errno, "openat");
                continue;
            }
            const std::string name = std::move(level.names[level.next++]);
            const int directoryFD = descent.current();
            if (!BatchRenameCore::UnicodeText::isValidUTF8(name)) throw FileNameEncodingError{};
            // Ancestors were tested already, so testing this component tests the whole path.
            if (LinuxDirectoryContentDigestV1::isFinderMetadataNoise(name)) {
                ++leftOut;
                continue;
            }
            const std::size_t prefixSize = path.size();
            const std::string rel = path.empty() ? name : path + "/" + name;
            const std::string head = "|" + std::to_string(rel.size()) + "|" + rel;
            struct stat st {};
            if (calls.statAt(directoryFD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throwErrno(errno, "fstatat");
            if (S_ISLNK(st.st_mode)) {
                std::string target = linkText(calls, directoryFD, name);
                if (!BatchRenameCore::UnicodeText::isValidUTF8(target)) throw FileNameEncodingError{};
                records.push_back("l" + head + "|" + target);
            } else if (S_ISDIR(st.st_mode)) {
                records.push_back("d" + head);
                int fd = calls.openAt(directoryFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
                if (fd < 0) throwErrno(errno, "openat");
                ScopedDescriptor child(calls, fd);
                Level inner;
                inner.prefixSize = prefixSize;
                if (calls.listDirectory(child.get(), inner.names) != 0) throwErrno(errno, "readdir");
                if (descent.enter(std::move(child), name) != 0) throwErrno(errno, "fstat");
                levels.push_back(std::move(inner));
                path = rel;
            } else if (S_ISREG(st.st_mode)) {
                int fd = calls.openAt(directoryFD, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
                if (fd < 0) throwErrno(errno, "openat");
                ScopedDescriptor file(calls, fd);
                records.push_back("f" + head + "|" + LinuxFileContentDigestV1::digestOpenFile(file.get(), calls).rawValue());
            } else {
                records.push_back("o" + head + "|" + otherTypeText(st.st_mode));
            }
        }
    }
};

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

DigestV1 LinuxFileContentDigestV1::digestOpenFile(int fd, FileSystemCalling& calls) {
    struct stat st {};
    if (calls.statAt(fd, "", &st, AT_EMPTY_PATH) != 0) throwErrno(errno, "fstat");
    if (S_ISDIR(st.st_mode)) throwErrno(EISDIR, "read");
    if (!S_ISREG(st.st_mode)) throwErrno(EINVAL, "read");
    BatchRenameCore::SHA256Hasher hasher;
    // One buffer per thread, reused for every file of a tree; not zero-filled, every byte hashed
    // was read first.
    thread_local std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        ssize_t got = calls.read(fd, buffer.get(), kChunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "read");
        }
        if (got == 0) break;
        hasher.update(buffer.get(), static_cast<std::size_t>(got));
    }
    return DigestV1(BatchRenameCore::lowercaseHex(hasher.finish()));
}

DigestV1 LinuxFileContentDigestV1::digest(const std::string& path, FileSystemCalling& calls) {
    // O_NONBLOCK keeps a named pipe from blocking the open; it means nothing for a regular file.
    int fd = calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) throwErrno(errno, "open");
    ScopedDescriptor file(calls, fd);
    return digestOpenFile(file.get(), calls);
}

namespace {

// The digest of the tree below the open folder `directoryFD`.
DigestV1 treeDigest(int directoryFD, FileSystemCalling& calls, std::size_t* leftOut) {
    TreeWalk walk{calls, {"d|0|"}};
    walk.walk(directoryFD);
    if (leftOut != nullptr) *leftOut = walk.leftOut;

    // Sorted by (canonically composed form, record). An ASCII record is its own composed form and
    // keeps no second copy: the records of a deep tree grow with the square of its depth.
    struct Keyed {
        std::string key; // empty when the record is its own key
        std::string record;
        const std::string& sortKey() const { return key.empty() ? record : key; }
    };
    std::vector<Keyed> keyed;
    keyed.reserve(walk.records.size());
    for (std::string& record : walk.records) {
        std::string key = isASCII(record) ? std::string() : BatchRenameCore::UnicodeText::toNFC(record);
        keyed.push_back(Keyed{std::move(key), std::move(record)});
    }
    walk.records = {};
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int order = a.sortKey().compare(b.sortKey()); order != 0) return order < 0;
        return a.record < b.record;
    });
    BatchRenameCore::SHA256Hasher hasher;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i > 0) hasher.update(std::string_view("\0", 1));
        hasher.update(keyed[i].record);
    }
    return DigestV1(BatchRenameCore::lowercaseHex(hasher.finish()));
}

ScopedDescriptor openRoot(FileSystemCalling& calls, int directoryFD, const char* name) {
    int fd = calls.openAt(directoryFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd < 0) {
        int error = errno;
        // A file or a link where the folder should be is "no such folder".
        throwErrno(error == ELOOP ? ENOTDIR : error, "open");
    }
    return ScopedDescriptor(calls, fd);
}

} // namespace

DigestV1 LinuxDirectoryContentDigestV1::digest(const std::string& path, FileSystemCalling& calls) {
    const std::string root = ProcessingPaths::standardized(path);
    ScopedDescriptor directory = openRoot(calls, AT_FDCWD, root.c_str());
    return treeDigest(directory.get(), calls, nullptr);
}

DigestV1 LinuxDirectoryContentDigestV1::digestAt(int directoryFD, const std::string& name, FileSystemCalling& calls,
                                                 std::size_t* leftOut) {
    ScopedDescriptor directory = openRoot(calls, directoryFD, name.c_str());
    return treeDigest(directory.get(), calls, leftOut);
}

bool LinuxDirectoryContentDigestV1::isFinderMetadataNoise(std::string_view relativePath) {
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find('/', start);
        if (end == std::string_view::npos) end = relativePath.size();
        std::string_view part = relativePath.substr(start, end - start);
        if (!part.empty() &&
            (part == ".DS_Store" || part == ".localized" || part.substr(0, 2) == "._")) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace LQBatchRename::Infrastructure
