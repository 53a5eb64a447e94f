#pragma once

namespace LQBatchRename {
struct AttributeTimestampMutation;
}

namespace LQBatchRename::Infrastructure {

class AttributeHeldItem;

// Sets one timestamp of one authorized item (held for the pass over it, AttributeHeldItem.h) and
// leaves the other two as they are. Whether the write took is established by reading the item
// again, never by trusting this call. Only the authorized item is ever changed: what stands at its
// location when the call comes (a folder on the path swapped for a link or another folder, another
// object at its name) is refused (staleSource), and a symbolic link is never followed.
//
// Throws AttributeTimestampWriteError for a value or an object refused before the disk is
// touched, and AttributeClassifiedWriteError (classification plus errno) for a failed system
// call. Neither retries nor restores anything.
class AttributeTimestampWriting {
public:
    virtual ~AttributeTimestampWriting() = default;
    virtual void write(const AttributeTimestampMutation& mutation, AttributeHeldItem& item) const = 0;
};

} // namespace LQBatchRename::Infrastructure
