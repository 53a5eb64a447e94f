#include "Packages/BatchRenameCore/OperationContracts/SecureRandom.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>
#include <vector>

namespace BatchRenameCore {

void fillSecureRandom(std::uint8_t* buffer, std::size_t length) {
    std::size_t filled = 0;
    while (filled < length) {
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
