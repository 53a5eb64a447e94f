#pragma once

#include "Infrastructure/FileSystem/OpenedFileItem.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct statx;
struct statfs;

namespace LQBatchRename::Infrastructure {

// What a folder walk read of one entry it listed: the entry's statx (AT_SYMLINK_NOFOLLOW, with
// type, inode, birth time and mount id asked for) and the statfs of the open folder it was listed
// in. Enough, with the entry's inode generation, to name the entry as identity() does.
struct DiscoveredEntryStatus {
    std::uint32_t statMask = 0; // stx_mask
    std::uint16_t mode = 0;
    std::uint64_t inode = 0;
    std::uint64_t mountID = 0;
    std::int64_t birthSeconds = 0;
    std::uint32_t birthNanoseconds = 0;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    bool isMountRoot = true; // also when the kernel does not say
    // The folder's file system.
    std::int64_t fileSystemType = 0;
    std::uint32_t fileSystemID[2] = {0, 0};

    static DiscoveredEntryStatus of(const struct statx& entry, const struct statfs& folder);
    friend bool operator==(const DiscoveredEntryStatus&, const DiscoveredEntryStatus&) = default;
};

// The volume tokens a reader made for one batch of discovered entries, so that each volume is read
// and rendered once per batch. Opaque; one thread at a time.
class DiscoveredVolumeCache {
private:
    friend class LinuxFileIdentityReader;
    struct Entry {
        std::int64_t fileSystemType = 0;
        std::uint32_t fileSystemID[2] = {0, 0};
        std::uint32_t deviceMajor = 0;
        std::uint32_t deviceMinor = 0;
        std::string rendering;
        std::optional<StableIdentityToken> token;
    };
    std::vector<Entry> m_entries;
};

// Reads the identity of the object at a location. Errors are the platform's: a
// std::system_error of the system category carrying the errno (ENOENT, EACCES, ...), which
// RenameDiagnosticEventV1::nativeErrno recognises. Missing values are not errors; they become
// absent tokens or the kind `unknown`.
class FileIdentityReading {
public:
    virtual ~FileIdentityReading() = default;

    // The object at `path` (absolute, taken as given); a symbolic link in the last component is
    // read as the link itself, never followed.
    virtual StableFileIdentity identity(const std::string& path) const = 0;

    // The object at `path` as identity(path) reads it, with the descriptor that reading opened
    // kept open, so that a caller can go on with the very object whose identity it checked. The
    // default opens nothing: identity(path), with no descriptor; LinuxFileIdentityReader keeps
    // its one O_PATH descriptor.
    virtual OpenedFileItem openedIdentity(const std::string& path) const;

    // The entry `name` (one component) of the open folder `directoryFD`, never following a
    // symbolic link. The default reads "/proc/self/fd/<directoryFD>/<name>" through identity();
    // LinuxFileIdentityReader reads relative to the descriptor itself.
    virtual StableFileIdentity identityAt(int directoryFD, const std::string& name) const;

    // The object open as `fd` (an O_PATH descriptor is enough), whatever name it has now: a
    // symbolic link opened as itself is read as the link. The default reads the path the kernel
    // gives for "/proc/self/fd/<fd>" through identity(); LinuxFileIdentityReader reads the
    // descriptor itself.
    virtual StableFileIdentity identityOfOpen(int fd) const;

    // The object open as `fd`, whose status the caller has just read from that same descriptor as
    // `status` (statx with AT_EMPTY_PATH|AT_SYMLINK_NOFOLLOW, at least type, inode and birth time
    // asked for): what identityOfOpen(fd) answers, without reading that status again. The default
    // reads identityOfOpen(fd); LinuxFileIdentityReader takes the type, inode, device and birth
    // time from `status` and reads the rest from the descriptor.
    virtual StableFileIdentity identityOfOpenWithStatus(int fd, const struct statx& status) const;

    // The object at `path` that a folder walk found as `status`: the identity identity(path)
    // answers for that object, without reading again what the walk read. The default reads
    // identity(path); LinuxFileIdentityReader reads only the inode generation where the object has
    // one, and reads everything afresh where the object at `path` is no longer the one the walk
    // found or the walk's facts do not suffice.
    virtual StableFileIdentity discoveredIdentity(const std::string& path, const DiscoveredEntryStatus& status,
                                                  DiscoveredVolumeCache& volumes) const;
};

} // namespace LQBatchRename::Infrastructure
