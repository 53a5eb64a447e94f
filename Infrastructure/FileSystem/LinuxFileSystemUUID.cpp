#include "Infrastructure/FileSystem/LinuxFileSystemUUID.h"

#include "Infrastructure/FileSystem/UniqueFileDescriptor.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr std::size_t kLongestUUID = 64;
constexpr std::size_t kLargestUdevRecord = 64 * 1024;

std::optional<std::string> usableUUID(std::string_view value) {
    if (value.empty() || value.size() > kLongestUUID) return std::nullopt;
    bool allZero = true;
    for (const char c : value) {
        const bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letterOrDigit && c != '-') return std::nullopt;
        if (c != '0' && c != '-') allZero = false;
    }
    if (allZero) return std::nullopt;
    return std::string(value);
}

struct ProbeDeleter {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

// Reads the superblock of the one type asked for: probing every known type costs milliseconds
// (some signatures sit at the end of the device), one type tens of microseconds.
std::optional<std::string> probedUUID(dev_t device, std::string_view blkidType) {
    char* name = blkid_devno_to_devname(device);
    if (name == nullptr) return std::nullopt;
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    std::free(name);
    if (fd < 0) return std::nullopt;
    UniqueFileDescriptor guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device) return std::nullopt;

    std::unique_ptr<blkid_struct_probe, ProbeDeleter> probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0) return std::nullopt;
    std::string type(blkidType);
    std::array<char*, 2> only{type.data(), nullptr};
    if (blkid_probe_enable_superblocks(probe.get(), 1) != 0 ||
        blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID) != 0 ||
        blkid_probe_filter_superblocks_type(probe.get(), BLKID_FLTR_ONLYIN, only.data()) != 0 ||
        blkid_do_safeprobe(probe.get()) != 0) {
        return std::nullopt;
    }
    const char* foundType = nullptr;
    const char* uuid = nullptr;
    if (blkid_probe_lookup_value(probe.get(), "TYPE", &foundType, nullptr) != 0 || foundType != blkidType) {
        return std::nullopt;
    }
    if (blkid_probe_lookup_value(probe.get(), "UUID", &uuid, nullptr) != 0) return std::nullopt;
    return usableUUID(uuid);
}

std::optional<std::string> udevUUID(unsigned major, unsigned minor, std::string_view blkidType,
                                    std::string_view udevDataFolder) {
    const std::string path =
        std::string(udevDataFolder) + "/b" + std::to_string(major) + ":" + std::to_string(minor);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    UniqueFileDescriptor guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string record(kLargestUdevRecord, '\0');
    std::size_t size = 0;
    while (size < record.size()) {
        const ssize_t n = ::read(fd, record.data() + size, record.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    record.resize(size);
    return fileSystemUUIDFromUdevRecord(record, blkidType);
}

} // namespace

std::optional<std::string> fileSystemUUIDFromUdevRecord(std::string_view record, std::string_view blkidType) {
    std::optional<std::string_view> type;
    std::optional<std::string_view> uuid;
    while (!record.empty()) {
        const std::size_t end = record.find('\n');
        const std::string_view line = record.substr(0, end);
        record = end == std::string_view::npos ? std::string_view{} : record.substr(end + 1);
        if (line.starts_with("E:ID_FS_TYPE=")) type = line.substr(13);
        else if (line.starts_with("E:ID_FS_UUID=")) uuid = line.substr(13);
    }
    if (!type || *type != blkidType || !uuid) return std::nullopt;
    return usableUUID(*uuid);
}

std::optional<std::string> fileSystemUUIDOnDevice(unsigned major, unsigned minor, std::string_view blkidType,
                                                  std::string_view udevDataFolder) {
    if (major == 0 || blkidType.empty()) return std::nullopt;
    if (std::optional<std::string> uuid = probedUUID(makedev(major, minor), blkidType)) return uuid;
    return udevUUID(major, minor, blkidType, udevDataFolder);
}

} // namespace LQBatchRename::Infrastructure
