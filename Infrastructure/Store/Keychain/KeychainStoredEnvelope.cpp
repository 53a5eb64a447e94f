#include "Infrastructure/Store/Keychain/KeychainStoredEnvelope.h"

#include "Infrastructure/FileAccess/Base64.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <cmath>
#include <string>
#include <string_view>

namespace LQBatchRename::KeychainStoredEnvelope {

namespace {

// Wipes a text when it goes out of scope.
struct WipedText {
    std::string text;
    WipedText() = default;
    explicit WipedText(std::string value) : text(std::move(value)) {}
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { wipe(text.data(), text.size()); }
};

bool isSchemaVersionOne(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 1;
    // A whole number written with a fraction or exponent ("1.0", "1e0") is still the integer 1.
    if (value.is_number_float()) return value.get<double>() == 1.0;
    return false;
}

bool isWholeNumber(const nlohmann::json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) return true;
    if (!value.is_number_float()) return false;
    const double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= 9.2e18;
}

} // namespace

void wipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

KeychainDataEffectV1::Bytes encode(const AuthCredentialVaultEntryV1& entry) {
    const auto& credential = entry.credential.storage();
    WipedText base64(Infrastructure::Base64::encode(
        std::string_view(reinterpret_cast<const char*>(credential.data()), credential.size())));
    const std::string head = R"({"schemaVersion":1,"generation":")" + entry.generation.uuidString() +
                             R"(","credentialBytes":")";
    constexpr std::string_view tail = R"("})";
    std::size_t slashes = 0;
    for (char c : base64.text) slashes += c == '/' ? 1 : 0;

    KeychainDataEffectV1::Bytes out;
    out.reserve(head.size() + base64.text.size() + slashes + tail.size());
    out.insert(out.end(), head.begin(), head.end());
    for (char c : base64.text) {
        if (c == '/') out.push_back('\\');
        out.push_back(static_cast<std::uint8_t>(c));
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::optional<AuthCredentialVaultEntryV1> decode(const KeychainDataEffectV1::Bytes& data) {
    nlohmann::json document = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    struct WipeDocument {
        nlohmann::json& document;
        ~WipeDocument() {
            if (!document.is_object()) return;
            auto found = document.find("credentialBytes");
            if (found != document.end() && found->is_string()) {
                auto& text = found->get_ref<std::string&>();
                wipe(text.data(), text.size());
            }
        }
    } wipeDocument{document};
    if (!document.is_object()) return std::nullopt;

    const auto version = document.find("schemaVersion");
    const auto generation = document.find("generation");
    const auto credential = document.find("credentialBytes");
    if (version == document.end() || generation == document.end() || credential == document.end()) return std::nullopt;
    if (!isWholeNumber(*version) || !generation->is_string() || !credential->is_string()) return std::nullopt;

    const auto id = BatchRenameCore::UUID::parse(generation->get_ref<const std::string&>());
    if (!id) return std::nullopt;
    auto decoded = Infrastructure::Base64::decode(credential->get_ref<const std::string&>());
    if (!decoded) return std::nullopt;
    WipedText bytes(std::move(*decoded));
    if (!isSchemaVersionOne(*version)) return std::nullopt;
    return AuthCredentialVaultEntryV1(*id, AuthCredentialV1(std::string_view(bytes.text)));
}

} // namespace LQBatchRename::KeychainStoredEnvelope
