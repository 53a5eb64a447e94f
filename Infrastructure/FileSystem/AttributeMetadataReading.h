#pragma once

namespace LQBatchRename {
struct AttributeObservedState;
}

namespace LQBatchRename::Infrastructure {

struct AuthorizedFileResource;

// Observes one authorized item: its identity, its three timestamps and the metadata a timestamp
// write must leave alone, at the moment of the call. Everything is read from one entry of the
// item's folder, held for the call; a symbolic link is read as itself.
//
// Throws AttributeMetadataReadError when the item's status cannot be read; an error of the
// identity port passes through unchanged. Never returns a partial observation.
class AttributeMetadataReading {
public:
    virtual ~AttributeMetadataReading() = default;
    virtual AttributeObservedState read(const AuthorizedFileResource& resource) const = 0;
};

} // namespace LQBatchRename::Infrastructure
