#pragma once

namespace LQBatchRename {
struct AttributeObservedState;
}

namespace LQBatchRename::Infrastructure {

class AttributeHeldItem;

// Observes one authorized item: its identity, its three timestamps and the metadata a timestamp
// write must leave alone, at the moment of the call. Everything is read from one entry of the
// item's folder, held for the pass over the item (AttributeHeldItem.h); a symbolic link is read
// as itself. A later reading of the same held item reads the status again from disk.
//
// Throws AttributeMetadataReadError when the item's status cannot be read; an error of the
// identity port passes through unchanged. Never returns a partial observation.
class AttributeMetadataReading {
public:
    virtual ~AttributeMetadataReading() = default;
    virtual AttributeObservedState read(AttributeHeldItem& item) const = 0;
};

} // namespace LQBatchRename::Infrastructure
