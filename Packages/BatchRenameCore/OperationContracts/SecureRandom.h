#pragma once

#include <cstddef>
#include <cstdint>

namespace BatchRenameCore {

// Fills the buffer from the kernel's random source (getrandom). Aborts the process if the
// kernel cannot supply randomness: identifiers must never silently repeat.
void fillSecureRandom(std::uint8_t* buffer, std::size_t length);

} // namespace BatchRenameCore
