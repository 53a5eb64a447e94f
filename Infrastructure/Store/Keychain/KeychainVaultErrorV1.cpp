#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"

namespace LQBatchRename {

const char* KeychainVaultErrorV1::what() const noexcept {
    switch (kind) {
    case Case::invalidConfiguration: return "invalidConfiguration";
    case Case::invalidStoredEnvelope: return "invalidStoredEnvelope";
    case Case::effectFailure: return "effectFailure";
    }
    return "effectFailure";
}

} // namespace LQBatchRename
