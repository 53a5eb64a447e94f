#pragma once

#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Infrastructure/FileSystem/UniqueFileDescriptor.h"

#include <cstdint>

namespace LQBatchRename::Infrastructure {

// An item as one identity reading opened it: its O_PATH|O_NOFOLLOW descriptor (a symbolic link is
// opened as itself; the object is never touched), the numbers of the object that descriptor holds
// and the identity read from that descriptor. While it is open the inode cannot pass to another
// object, so the numbers name it exactly and the identity stays true of it. Closed with it.
struct OpenedFileItem {
    UniqueFileDescriptor descriptor;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    std::uint64_t inode = 0;
    StableFileIdentity identity;
};

} // namespace LQBatchRename::Infrastructure
