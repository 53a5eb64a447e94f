#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/UniqueFileDescriptor.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {

// File-system magic numbers (statfs f_type).
constexpr std::int64_t kMsdos = 0x4d44;            // vfat, msdos
constexpr std::int64_t kExfat = 0x2011bab0;
constexpr std::int64_t kNtfs = 0x5346544e;         // ntfs, ntfs3
constexpr std::int64_t kNtfs3 = 0x7366746e;
constexpr std::int64_t kHfs = 0x4244;
constexpr std::int64_t kHfsPlus = 0x482b;
constexpr std::int64_t kCifs = 0xff534d42;
constexpr std::int64_t kSmb2 = 0xfe534d42;
constexpr std::int64_t kSmb = 0x517b;
constexpr std::int64_t kNfs = 0x6969;
constexpr std::int64_t kFuse = 0x65735546;
constexpr std::int64_t kV9fs = 0x01021997;
constexpr std::int64_t kCeph = 0x00c36400;
constexpr std::int64_t kAfs = 0x5346414f;
constexpr std::int64_t kKafs = 0x6b414653;
constexpr std::int64_t kCoda = 0x73757245;
constexpr std::int64_t kExt = 0xef53;              // ext2, ext3, ext4
constexpr std::int64_t kXfs = 0x58465342;
constexpr std::int64_t kBtrfs = 0x9123683e;
constexpr std::int64_t kTmpfs = 0x01021994;
constexpr std::int64_t kRamfs = 0x858458f6;
constexpr std::int64_t kF2fs = 0xf2f52010;
constexpr std::int64_t kBcachefs = 0xca451a4e;

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

} // namespace

bool LinuxVolumeCapabilityProbe::foldsCase(std::int64_t type) {
    switch (type) {
    case kMsdos: case kExfat: case kNtfs: case kNtfs3: case kHfs: case kHfsPlus:
    case kCifs: case kSmb2: case kSmb:
        return true;
    default:
        return false;
    }
}

bool LinuxVolumeCapabilityProbe::isLocal(std::int64_t type) {
    switch (type) {
    case kCifs: case kSmb2: case kSmb: case kNfs: case kFuse: case kV9fs: case kCeph: case kAfs: case kKafs:
    case kCoda:
        return false;
    default:
        return true;
    }
}

bool LinuxVolumeCapabilityProbe::comparesBytes(std::int64_t type) {
    switch (type) {
    case kExt: case kXfs: case kBtrfs: case kTmpfs: case kRamfs: case kF2fs: case kBcachefs:
        return true;
    default:
        return false;
    }
}

LinuxVolumeFacts LinuxVolumeCapabilityProbe::readFacts(const std::string& path) {
    std::string itemPath = path;
    while (itemPath.size() > 1 && itemPath.back() == '/') itemPath.pop_back();
    const int fd = ::open(itemPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::system_category(), "volume");
    UniqueFileDescriptor item(fd);

    LinuxVolumeFacts facts;
    struct statfs fs {};
    if (::fstatfs(item.get(), &fs) != 0) throw std::system_error(errno, std::system_category(), "volume");
    facts.fileSystemType = static_cast<std::int64_t>(static_cast<unsigned long>(fs.f_type) & 0xffffffffUL);
    struct statvfs vfs {};
    if (::fstatvfs(item.get(), &vfs) != 0) throw std::system_error(errno, std::system_category(), "volume");
    facts.isReadOnly = (vfs.f_flag & ST_RDONLY) != 0;

    // The casefold attribute lives on folders: the one that holds the item's name decides how
    // that name compares with its siblings. A folder that cannot be asked is not casefolded.
    const int folder = ::open(ProcessingPaths::parent(itemPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        UniqueFileDescriptor guard(folder);
        int flags = 0;
        if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) facts.isCasefolded = (flags & FS_CASEFOLD_FL) != 0;
    }
    return facts;
}

VolumeCapabilities LinuxVolumeCapabilityProbe::capabilities(const LinuxVolumeFacts& facts,
                                                            const std::optional<StableIdentityToken>& volumeIdentity) {
    VolumeCapabilities capabilities;
    capabilities.volumeIdentity = volumeIdentity;
    capabilities.isReadOnly = facts.isReadOnly;
    if (facts.isCasefolded) {
        capabilities.isCaseSensitive = false;
        capabilities.unicodeComparison = UnicodeComparisonForm::canonicalDecomposition;
    } else if (foldsCase(facts.fileSystemType)) {
        capabilities.isCaseSensitive = false;
        capabilities.unicodeComparison = UnicodeComparisonForm::volumeDefined;
    } else {
        capabilities.isCaseSensitive = true;
        if (!isLocal(facts.fileSystemType)) {
            capabilities.unicodeComparison = UnicodeComparisonForm::volumeDefined;
        } else if (comparesBytes(facts.fileSystemType)) {
            capabilities.unicodeComparison = UnicodeComparisonForm::byteExact;
        } else {
            capabilities.unicodeComparison = UnicodeComparisonForm::canonicalComposition;
        }
    }
    const bool readOnly = facts.isReadOnly.value_or(false);
    const CapabilityStatus writable = readOnly ? CapabilityStatus::unsupported : CapabilityStatus::conditional;
    capabilities.sameVolumeRename = writable;
    capabilities.crossVolumeRename = CapabilityStatus::unsupported;
    capabilities.creationTime = CapabilityStatus::unsupported; // Linux cannot set a birth time
    capabilities.modificationTime = writable;
    capabilities.accessTime = writable;
    capabilities.providerMaterialization = CapabilityStatus::conditional;
    return capabilities;
}

VolumeCapabilities LinuxVolumeCapabilityProbe::capabilities(const AuthorizedFileResource& resource) const {
    return capabilities(readFacts(resource.url), resource.identity.volume);
}

} // namespace LQBatchRename::Infrastructure
