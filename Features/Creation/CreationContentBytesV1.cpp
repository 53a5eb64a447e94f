/*
 * Backs an immutable byte value with one reference-counted block, so copying the value copies a
 * pointer and not the bytes. The constructors fill the block and the accessors read straight from
 * it. The digest is stored lazily inside that same block, which is how a result computed through
 * one copy reaches the others.
 */
#include "Features/Creation/CreationContentBytesV1.h"

#include "Packages/Support/SHA256.h"

#include <mutex>

namespace LQBatchRename {

struct CreationContentBytesV1::Storage {
    std::vector<std::uint8_t> bytes;
    // Mutable because the block is held as const, yet the first digest request must still write to
    // it.
    mutable std::once_flag digestOnce;
    mutable std::string digest;

    explicit Storage(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
};

// Every empty buffer is the same one, so the digest of empty content is computed once.
CreationContentBytesV1::CreationContentBytesV1() {
    static const std::shared_ptr<const Storage> empty = std::make_shared<const Storage>(std::vector<std::uint8_t>{});
    m_storage = empty;
}

CreationContentBytesV1::CreationContentBytesV1(std::vector<std::uint8_t> bytes)
    : m_storage(std::make_shared<const Storage>(std::move(bytes))) {}

CreationContentBytesV1::CreationContentBytesV1(std::string_view bytes)
    : CreationContentBytesV1(std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {}

const std::uint8_t* CreationContentBytesV1::data() const { return m_storage->bytes.data(); }

std::size_t CreationContentBytesV1::size() const { return m_storage->bytes.size(); }

std::string_view CreationContentBytesV1::view() const {
    return {reinterpret_cast<const char*>(m_storage->bytes.data()), m_storage->bytes.size()};
}

std::vector<std::uint8_t> CreationContentBytesV1::toVector() const { return m_storage->bytes; }

const std::string& CreationContentBytesV1::sha256Hex() const {
    const Storage& storage = *m_storage;
    // Concurrent first callers wait here until one has stored the digest. If hashing throws, the
    // flag stays unset and the next call tries again.
    std::call_once(storage.digestOnce, [&storage] {
        storage.digest = BatchRenameCore::sha256Hex(
            std::string_view(reinterpret_cast<const char*>(storage.bytes.data()), storage.bytes.size()));
    });
    return storage.digest;
}

bool operator==(const CreationContentBytesV1& a, const CreationContentBytesV1& b) {
    return a.m_storage == b.m_storage || a.m_storage->bytes == b.m_storage->bytes;
}

} // namespace LQBatchRename
