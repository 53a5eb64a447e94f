#pragma once

#include <cstdint>
#include <filesystem>

namespace Utility {

// What one package may unpack to: the bytes of all its files together and the number of entries
// (files, folders and links) it may hold.
struct UpdatePackageLimits {
    std::uint64_t maximumTotalBytes = std::uint64_t{2} << 30;
    std::uint64_t maximumEntryCount = 100'000;
    friend bool operator==(const UpdatePackageLimits&, const UpdatePackageLimits&) = default;
};

// Unpacks a tar.gz package into the empty folder open as `targetDirectory` (a descriptor), entry by
// entry, never through a link: every path is walked component by component below the folder with
// links refused as folders. Refused (UpdatePackageInstallError::unsafeEntry): an absolute path, a
// ".." component, a symbolic link whose target is absolute or climbs above the package's top, a
// symbolic link that, once every entry is unpacked, resolves above the top through the links it
// meets (d/s -> "..", d/t -> "s/.." climbs out though its text does not), a hard
// link to anything but a file unpacked before, two entries for the same file, and any entry that is
// not a file, folder or link (devices, FIFOs, sockets), and a path more than 128 components deep. Files get 0755 or 0644 (by their execute
// bits), folders 0755; owners, set-id bits and times are not restored. Throws unreadablePackage,
// packageTooLarge, tooManyEntries or installFailed; whatever was written stays for the caller to
// remove.
void unpackUpdatePackage(const std::filesystem::path& packageFile, int targetDirectory,
                         const UpdatePackageLimits& limits);

} // namespace Utility
