#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// Where udev keeps one record per device ("b<major>:<minor>" for block devices), readable by
// every user.
inline constexpr std::string_view kUdevDataFolder = "/run/udev/data";

// The UUID of the file system of type `blkidType` (blkid's name: "xfs", "vfat", ...) on the block
// device major:minor, as blkid writes it. Read from the device's superblock where this process
// may read the device (root, the "disk" group), else from the udev record of the device under
// `udevDataFolder`, which carries the same value for every user. Absent when neither answers, when
// the device holds another type, or when the value is not a usable UUID (empty, all zeros, or not
// made of ASCII letters, digits and "-").
std::optional<std::string> fileSystemUUIDOnDevice(unsigned major, unsigned minor, std::string_view blkidType,
                                                  std::string_view udevDataFolder = kUdevDataFolder);

// The UUID a udev device record ("E:ID_FS_TYPE=...", "E:ID_FS_UUID=..." lines) names for a file
// system of type `blkidType`, under the same rules.
std::optional<std::string> fileSystemUUIDFromUdevRecord(std::string_view record, std::string_view blkidType);

} // namespace LQBatchRename::Infrastructure
