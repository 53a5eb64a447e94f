#pragma once

#include "Infrastructure/FileSystem/VolumeCapabilityProbing.h"

#include <cstdint>
#include <optional>
#include <string>

namespace LQBatchRename::Infrastructure {

// What the kernel tells about the volume of one item; the input of the capability rules.
struct LinuxVolumeFacts {
    std::optional<bool> isReadOnly;  // statvfs ST_RDONLY
    std::int64_t fileSystemType = 0; // statfs f_type (a file-system magic number)
    bool isCasefolded = false;       // the folder that holds the names compares them case-folded
    friend bool operator==(const LinuxVolumeFacts&, const LinuxVolumeFacts&) = default;
};

// The volume probe on Linux. Stateless; any thread may use it.
//
// - read-only: statvfs of the item;
// - case sensitivity: false for file systems that fold case themselves (vfat/msdos, exfat, ntfs,
//   cifs/smb) and for a folder with the casefold flag; true otherwise;
// - Unicode form: a casefolded folder compares decomposed, case-folded names:
//   `canonicalDecomposition`. Otherwise ext2/3/4, xfs, btrfs, tmpfs, ramfs, f2fs and bcachefs
//   keep and compare names as byte strings: `byteExact` (a decomposed "café" and a composed one
//   are two names there). Another local file system may match names in a normalised form (ZFS
//   can), so it is reported as `canonicalComposition`: canonically equivalent names then count
//   as one, the safe side when looking for collisions. The foreign case-folding, network and
//   FUSE file systems apply a rule of their own: `volumeDefined`.
// - creation time can never be set on Linux: `unsupported`.
class LinuxVolumeCapabilityProbe final : public VolumeCapabilityProbing {
public:
    LinuxVolumeCapabilityProbe() = default;

    VolumeCapabilities capabilities(const AuthorizedFileResource& resource) const override;

    // The facts of the volume holding `path` (the casefold flag is read on the folder that holds
    // the item's name). Throws std::system_error.
    static LinuxVolumeFacts readFacts(const std::string& path);
    // The rules above, without touching the disk.
    static VolumeCapabilities capabilities(const LinuxVolumeFacts& facts,
                                           const std::optional<StableIdentityToken>& volumeIdentity);

    // File systems whose names compare case-insensitively, or that live across a network or in
    // user space.
    static bool foldsCase(std::int64_t fileSystemType);
    static bool isLocal(std::int64_t fileSystemType);
    // Local file systems known to keep and compare names as byte strings (outside casefolded
    // folders).
    static bool comparesBytes(std::int64_t fileSystemType);
};

} // namespace LQBatchRename::Infrastructure
