/*
 * Reaches folders without passing through a symbolic link and checks what they hold. locate splits
 * an item's path into folder and name; the folder suits open, and holds can then check the name
 * against the resulting descriptor.
 */
#include "Infrastructure/FileSystem/HeldFolder.h"

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"

#include <cerrno>

#include <fcntl.h>

namespace LQBatchRename::Infrastructure::HeldFolder {

namespace {

constexpr int kHeldFolderFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

ScopedDescriptor open(FileSystemCalling& calls, std::string_view path) {
    // The empty test comes first because front() needs a character. No system call has run yet, so
    // errno is set by hand.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return {};
    }
    const std::string standardized = ProcessingPaths::standardized(path);
    // One call where the kernel resolves the whole path without following a link; otherwise one
    // component at a time.
    const int whole = calls.openFolderWithoutLinks(standardized.c_str());
    if (whole >= 0) return ScopedDescriptor(calls, whole);
    // Only ENOSYS leads to the walk below; after another error the open has failed.
    if (errno != ENOSYS) return {};
    ScopedDescriptor current(calls, calls.openAt(AT_FDCWD, "/", kHeldFolderFolderFlags, 0));
    if (!current.valid()) return {};
    std::string::size_type start = 1;
    // For "/a/b" this opens "a" (start 1, end 2), then "b" (start 3, end 4). For "/" it never runs
    // and the root descriptor is returned.
    while (start < standardized.size()) {
        std::string::size_type end = standardized.find('/', start);
        if (end == std::string::npos) end = standardized.size();
        const std::string component = standardized.substr(start, end - start);
        // O_NOFOLLOW guards just the last component of a path, so each call is given a single one.
        ScopedDescriptor next(calls, calls.openAt(current.get(), component.c_str(), kHeldFolderFolderFlags, 0));
        if (!next.valid()) return {};
        current = std::move(next);
        start = end + 1;
    }
    return current;
}

bool holds(const FileIdentityReading& identityReader, int folderFD, const std::string& name,
           const StableFileIdentity& expected) {
    return expected.compare(identityReader.identityAt(folderFD, name), IdentityComparisonPolicy::sameResource) ==
           FileIdentityComparison::same;
}

ItemLocation locate(std::string_view itemPath) {
    const std::string standardized = ProcessingPaths::standardized(itemPath);
    // The root has no parent to split off, so "." names it relative to itself.
    if (standardized == "/") return {"/", "."};
    return {ProcessingPaths::parent(standardized), ProcessingPaths::lastComponent(standardized)};
}

} // namespace LQBatchRename::Infrastructure::HeldFolder
