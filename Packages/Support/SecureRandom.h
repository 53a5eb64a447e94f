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

// Port: uniform 64-bit random numbers. The application uses the kernel's source; tests script the
// values. Implementations are safe to call from any thread.
class RandomNumberSource {
public:
    virtual ~RandomNumberSource() = default;
    virtual std::uint64_t nextUInt64() = 0;
};

// The kernel's random source (getrandom).
class SecureRandomNumberSource final : public RandomNumberSource {
public:
    std::uint64_t nextUInt64() override;
    static SecureRandomNumberSource& shared();
};

// A number in 0 ..< upperBound (upperBound > 0), uniformly: draws that fall in the short last
// stretch of the 64-bit range are drawn again rather than folded in by a plain modulo.
std::uint64_t uniformRandomBelow(RandomNumberSource& source, std::uint64_t upperBound);

} // namespace BatchRenameCore
