/*
 * Draws bytes from the kernel and builds hexadecimal text, 64-bit numbers and bounded numbers on
 * top of them. The bounded draw takes its numbers through the abstract source, so scripted values
 * run through the same rejection loop as kernel ones.
 */
#include "Packages/Support/SecureRandom.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <sys/random.h>
#include <vector>

namespace BatchRenameCore {

void fillSecureRandom(std::uint8_t* buffer, std::size_t length) {
    std::size_t filled = 0;
    while (filled < length) {
        // The call may deliver fewer bytes than asked or be interrupted by a signal, so each round
        // asks for just the rest.
        const ssize_t n = ::getrandom(buffer + filled, length - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        filled += static_cast<std::size_t>(n);
    }
}

std::string secureRandomHex(std::size_t byteCount) {
    std::vector<std::uint8_t> bytes(byteCount);
    fillSecureRandom(bytes.data(), bytes.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * byteCount);
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

} // namespace BatchRenameCore

namespace BatchRenameCore {

std::uint64_t SecureRandomNumberSource::nextUInt64() {
    std::uint8_t bytes[sizeof(std::uint64_t)];
    fillSecureRandom(bytes, sizeof bytes);
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

SecureRandomNumberSource& SecureRandomNumberSource::shared() {
    static SecureRandomNumberSource source;
    return source;
}

std::uint64_t uniformRandomBelow(RandomNumberSource& source, std::uint64_t upperBound) {
    assert(upperBound > 0);
    // 2^64 mod upperBound: the draws below it would make the low results more likely.
    const std::uint64_t threshold = (0 - upperBound) % upperBound;
    for (;;) {
        const std::uint64_t draw = source.nextUInt64();
        // For upperBound 10 the threshold is 6: draws 0 to 5 are repeated, and the 2^64 - 6 values
        // left divide evenly among the ten remainders.
        if (draw >= threshold) return draw % upperBound;
    }
}

} // namespace BatchRenameCore
