// The credential vault's stored envelope, as the desktop's secret service hands its bytes back.
//
// Beyond "no crash": an envelope that decodes is written again by the vault's writer in the stored
// form, which decodes to the same entry and is written the same again.

#include "FuzzSupport.h"
#include "Infrastructure/Store/Keychain/KeychainStoredEnvelope.h"

using namespace LQBatchRename;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const KeychainDataEffectV1::Bytes stored(data, data + size);
    const auto entry = KeychainStoredEnvelope::decode(stored);
    if (!entry) return 0;
    const KeychainDataEffectV1::Bytes written = KeychainStoredEnvelope::encode(*entry);
    const auto again = KeychainStoredEnvelope::decode(written);
    LQFuzz::require(again == entry, "a decoded envelope does not read back from what the vault writes");
    LQFuzz::require(KeychainStoredEnvelope::encode(*again) == written, "the vault writes one entry two ways");
    return 0;
}
