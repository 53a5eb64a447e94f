#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// Bytes kept out of memory (on disk) for as long as this value lives: what is read rarely, such as
// what undo reads of batches older than the newest one, is kept here so that it costs no memory
// while nobody reads it. Dropping the last reference frees the space. Safe to read from any thread.
class ColdBytes {
public:
    virtual ~ColdBytes() = default;

    virtual std::size_t size() const noexcept = 0;
    // The bytes exactly as they were kept. Throws ColdBytesUnreadable when they cannot be read
    // back whole and unchanged.
    virtual std::string read() const = 0;
};

class ColdBytesUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where ColdBytes are kept.
class ColdByteStore {
public:
    virtual ~ColdByteStore() = default;

    // `bytes` kept out of memory; null when they cannot be (no space, no folder): the caller then
    // keeps them as they are. Never throws.
    virtual std::shared_ptr<const ColdBytes> keep(std::string_view bytes) noexcept = 0;
};

} // namespace BatchRenameCore
