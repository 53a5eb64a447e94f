/*
 * Builds 64-bit values from secure random bytes and reduces a source's draws to a range without
 * bias, by rejecting the lowest ones.
 */
#include "App/Workspace/WorkspaceRandomSource.h"

#include "Packages/BatchRenameCore/OperationContracts/SecureRandom.h"

#include <cassert>
#include <cstring>

namespace LQBatchRename {

std::uint64_t SystemWorkspaceRandomSource::nextUInt64() {
    std::uint8_t bytes[sizeof(std::uint64_t)];
    BatchRenameCore::fillSecureRandom(bytes, sizeof bytes);
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

SystemWorkspaceRandomSource& SystemWorkspaceRandomSource::shared() {
    static SystemWorkspaceRandomSource source;
    return source;
}

std::uint64_t uniformRandomBelow(WorkspaceRandomSource& source, std::uint64_t upperBound) {
    // A bound of 0 would make the modulo below undefined.
    assert(upperBound > 0);
    // 2^64 mod upperBound: the draws below it would make the low results more likely.
    const std::uint64_t threshold = (0 - upperBound) % upperBound;
    // For a bound of 10 the threshold is 6: draws 0 to 5 are repeated, which leaves a multiple of
    // 10.
    for (;;) {
        const std::uint64_t draw = source.nextUInt64();
        if (draw >= threshold) return draw % upperBound;
    }
}

} // namespace LQBatchRename
