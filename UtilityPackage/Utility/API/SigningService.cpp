#include "UtilityPackage/Utility/API/SigningService.h"

#include "Packages/Support/JSONErrors.h"
#include "UtilityPackage/Utility/API/ServiceJSONWriter.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace Utility {

namespace {

std::shared_ptr<const LQBatchRename::Clock> systemClock() {
    static const auto clock = std::make_shared<const LQBatchRename::SystemClock>();
    return clock;
}

std::shared_ptr<SigningRandomSource> systemRandom() {
    // The shared source lives for the whole program; the pointer does not own it.
    return std::shared_ptr<SigningRandomSource>(&SystemSigningRandomSource::shared(), [](SigningRandomSource*) {});
}


} // namespace

SigningService::SigningService(SigningKeys keys) : SigningService(std::move(keys), systemClock(), systemRandom()) {}

SigningService::SigningService(SigningKeys keys, std::shared_ptr<const LQBatchRename::Clock> clock,
                               std::shared_ptr<SigningRandomSource> random)
    : m_keys(std::move(keys)), m_clock(clock ? std::move(clock) : systemClock()),
      m_random(random ? std::move(random) : systemRandom()) {}

std::string SigningService::randomBit(std::size_t length) {
    return randomBit(length, *systemClock(), SystemSigningRandomSource::shared());
}

std::string SigningService::randomBit(std::size_t length, const LQBatchRename::Clock& clock, SigningRandomSource& random) {
    std::string characters;
    characters.reserve(length);
    for (std::size_t i = 0; i < length; ++i) characters.push_back(nonceAlphabet[BatchRenameCore::uniformRandomBelow(random, nonceAlphabet.size())]);
    // Whole milliseconds, truncated toward zero; a clock set before 1970 counts as its start.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    return std::to_string(std::max<std::int64_t>(milliseconds, 0)) + characters;
}

std::string SigningService::nonce(std::size_t length) const { return randomBit(length, *m_clock, *m_random); }

std::string SigningService::md5(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) {
        // Only a broken crypto library gets here; a missing signature must never pass as one.
        std::abort();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

std::string SigningService::upperCaseMD5(std::string_view text) {
    std::string digest = md5(text);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return digest;
}

std::string SigningService::wssGenerateSign(const BatchRenameCore::JSONObject& parameters) const {
    std::string json;
    try {
        json = writeServiceJSON(BatchRenameCore::JSONValue(parameters));
    } catch (const BatchRenameCore::EncodingError&) {
        return {};
    }
    return upperCaseMD5(json + m_keys.wssKey);
}

} // namespace Utility
