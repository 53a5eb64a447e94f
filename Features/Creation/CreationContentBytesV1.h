#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// An immutable byte buffer that copies share instead of duplicating. A template is read once at
// preview time and then handed to every item of the batch through copies of this value, so a
// batch of 10,000 items from one template holds the template's bytes once. Equality compares the
// bytes (two buffers with equal content are equal, whoever made them).
//
// The SHA-256 of the content is computed at most once per buffer, on first request, and shared
// by every copy; safe to ask from several threads at once.
class CreationContentBytesV1 {
public:
    // An empty buffer (all empty buffers made this way share one).
    CreationContentBytesV1();
    explicit CreationContentBytesV1(std::vector<std::uint8_t> bytes);
    explicit CreationContentBytesV1(std::string_view bytes);

    const std::uint8_t* data() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    std::string_view view() const;
    // A copy of the content (for tests and small callers; the effect should write from view()).
    std::vector<std::uint8_t> toVector() const;

    // 64 lower-case hexadecimal characters; computed once per buffer.
    const std::string& sha256Hex() const;

    // Whether both values share one buffer (a cheap check; equal content may still differ here).
    bool sharesStorageWith(const CreationContentBytesV1& other) const { return m_storage == other.m_storage; }

    friend bool operator==(const CreationContentBytesV1& a, const CreationContentBytesV1& b);

private:
    struct Storage;
    std::shared_ptr<const Storage> m_storage;
};

} // namespace LQBatchRename
