#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/JSONValue.h"
#include "UtilityPackage/Utility/API/SigningRandomSource.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace Utility {

// Digests, nonces and the JSON signature of the client-service requests. An immutable value that
// holds the two shared keys; its nonces come from a clock and a random source (ports). The keys
// never leave this value except inside a digest: nothing here logs or reports them.
class SigningService {
public:
    // Nonces from the system clock and the kernel's random source.
    explicit SigningService(SigningKeys keys);
    SigningService(SigningKeys keys, std::shared_ptr<const LQBatchRename::Clock> clock,
                   std::shared_ptr<SigningRandomSource> random);

    const SigningKeys& keys() const { return m_keys; }

    // The nonce alphabet: digits, then the letters in keyboard order.
    static constexpr std::string_view nonceAlphabet = "0123456789qwertyuioplkjhgfdsazxcvbnm";

    // The current time as whole milliseconds since 1970-01-01 00:00 UTC in decimal (no sign, no
    // leading zeros), followed by `length` characters of nonceAlphabet, each drawn uniformly from
    // the random source (64-bit draws, redrawn where a plain modulo would favour some characters).
    static std::string randomBit(std::size_t length);
    static std::string randomBit(std::size_t length, const LQBatchRename::Clock& clock, SigningRandomSource& random);
    // randomBit through this service's clock and random source.
    std::string nonce(std::size_t length) const;

    // MD5 (RFC 1321) of the UTF-8 bytes as 32 lower-case hexadecimal digits.
    static std::string md5(std::string_view text);
    // The signature form: md5 in upper case.
    static std::string upperCaseMD5(std::string_view text);

    // Upper-case MD5 of the compact JSON of `parameters` (keys ascending, every "/" inside a
    // string written "\/") followed by keys().wssKey. Never throws: a value that cannot be written
    // as JSON (a non-finite number, text that is not UTF-8) gives the empty text.
    std::string wssGenerateSign(const BatchRenameCore::JSONObject& parameters) const;

private:
    SigningKeys m_keys;
    std::shared_ptr<const LQBatchRename::Clock> m_clock;
    std::shared_ptr<SigningRandomSource> m_random;
};

} // namespace Utility
