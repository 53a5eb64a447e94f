#include "Packages/BatchRenameCore/OperationContracts/SecureRandom.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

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

} // namespace BatchRenameCore
