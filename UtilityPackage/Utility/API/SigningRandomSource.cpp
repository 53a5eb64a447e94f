#include "UtilityPackage/Utility/API/SigningRandomSource.h"

#include "Packages/BatchRenameCore/OperationContracts/SecureRandom.h"

#include <cstring>

namespace Utility {

std::uint64_t SystemSigningRandomSource::nextUInt64() {
    std::uint8_t bytes[sizeof(std::uint64_t)];
    BatchRenameCore::fillSecureRandom(bytes, sizeof bytes);
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

SystemSigningRandomSource& SystemSigningRandomSource::shared() {
    static SystemSigningRandomSource source;
    return source;
}

} // namespace Utility
