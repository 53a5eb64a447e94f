#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// Ed25519 ("EdDSA") checks of update packages, as the feed and the configuration carry them: the
// public key is standard base64 of the 32 raw key bytes, the signature standard base64 of the 64
// signature bytes over the package's bytes. Surrounding white space and line breaks are ignored;
// anything else that is not base64 makes the text invalid.

// Standard base64 (with "=" padding) decoded; none when the text is not base64.
std::optional<std::string> decodeBriscoBase64(std::string_view text);

// Whether `publicEDKey` decodes to an Ed25519 public key.
bool isValidBriscoPublicEDKey(std::string_view publicEDKey);

// Whether `signature` is a valid Ed25519 signature of `message` under `publicEDKey`. False for a
// key or signature that does not decode, and for a wrong signature.
bool verifyBriscoSignature(std::string_view message, std::string_view signature, std::string_view publicEDKey);

// The same over the bytes of a file of at most `maxBytes` bytes (Ed25519 signs the whole message,
// so the file is mapped whole). False when it is not a regular file, cannot be read or is larger
// than `maxBytes`.
bool verifyBriscoPackageSignature(const std::filesystem::path& packageFile, std::string_view signature,
                                  std::string_view publicEDKey, std::uintmax_t maxBytes);

} // namespace Utility
