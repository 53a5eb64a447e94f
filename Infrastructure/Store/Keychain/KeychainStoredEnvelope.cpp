/*
 * Translates a vault entry into its stored JSON bytes and back. The writer assembles the text by
 * hand, which fixes member order and escaping, while the reader uses the general JSON parser and
 * looks members up by name, so it does not depend on that order. Scope guards wipe the base64 text
 * and the decoded bytes on every way out. The bytes that encode returns still hold the credential,
 * and wiping them is left to the caller.
 */
#include "Infrastructure/Store/Keychain/KeychainStoredEnvelope.h"

#include "Infrastructure/FileAccess/Base64.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/LQError.h"

#include <openssl/crypto.h>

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

// Wipes a parsed credential text when the document goes out of scope. The document owns the
// text; only the accessor is const.
struct WipedCredentialText {
    const std::string* text = nullptr;
    ~WipedCredentialText() {
        if (text != nullptr) wipe(const_cast<char*>(text->data()), text->size());
    }
};

} // namespace

void wipe(void* data, std::size_t size) {
    // An empty container may give a null pointer, so both cases are skipped.
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

KeychainDataEffectV1::Bytes encode(const AuthCredentialVaultEntryV1& entry) {
    const auto& credential = entry.credential.storage();
    WipedText base64(Infrastructure::Base64::encode(
        std::string_view(reinterpret_cast<const char*>(credential.data()), credential.size())));
    const std::string head = R"({"schemaVersion":1,"generation":")" + entry.generation.uuidString() +
                             R"(","credentialBytes":")";
    constexpr std::string_view tail = R"("})";
    // Slashes are counted first so that the reservation below is exact. Growing the vector midway
    // would free a buffer that still holds part of the credential, unwiped. Three bytes FF FF FF
    // become "////", which takes 4 + 4 = 8 bytes once escaped.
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
    BatchRenameCore::JSONValue document;
    try {
        document = BatchRenameCore::parseJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const BatchRenameCore::LQError&) {
        // Malformed JSON counts as undecodable; an exception of another type, such as running out
        // of memory, still leaves decode.
        return std::nullopt;
    }
    const auto* members = document.ifObject();
    if (members == nullptr) return std::nullopt;
    const auto member = [&](std::string_view name) -> const BatchRenameCore::JSONValue* {
        const auto found = members->find(name);
        return found == members->end() ? nullptr : &found->second;
    };
    const BatchRenameCore::JSONValue* credential = member("credentialBytes");
    // Set up before the checks, so the early returns below wipe the text too. It is declared after
    // the document and so destroyed before it, while the text still exists. A missing or
    // non-string member gives null and nothing to wipe.
    WipedCredentialText wipeCredential{credential != nullptr ? credential->ifString() : nullptr};
    const BatchRenameCore::JSONValue* version = member("schemaVersion");
    const BatchRenameCore::JSONValue* generation = member("generation");
    if (version == nullptr || generation == nullptr || credential == nullptr) return std::nullopt;
    // The reader makes every whole number in range an integer ("1.0" and "1e0" too).
    if (!version->isInteger() || version->asInteger() != 1) return std::nullopt;
    if (!generation->isString() || !credential->isString()) return std::nullopt;

    const auto id = BatchRenameCore::UUID::parse(generation->asString());
    if (!id) return std::nullopt;
    auto decoded = Infrastructure::Base64::decode(credential->asString());
    if (!decoded) return std::nullopt;
    WipedText bytes(std::move(*decoded));
    return AuthCredentialVaultEntryV1(*id, AuthCredentialV1(std::string_view(bytes.text)));
}

} // namespace LQBatchRename::KeychainStoredEnvelope
