#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace BatchRenameCore {

// Fills the buffer from the kernel's random source (getrandom). Aborts the process if the
// kernel cannot supply randomness: identifiers must never silently repeat.
void fillSecureRandom(std::uint8_t* buffer, std::size_t length);

// `byteCount` random bytes as lower-case hexadecimal (two digits a byte): the unguessable part of
// the names of temporary and claimed files.
std::string secureRandomHex(std::size_t byteCount);

} // namespace BatchRenameCore
