#include "UtilityPackage/Utility/API/APIDebugRedaction.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/UnicodeText.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

#include <optional>

namespace Utility::APIDebugRedaction {
namespace {

using BatchRenameCore::JSONValue;

// Replaces the values of sensitive members at every depth; true when something was replaced.
bool redactJSON(JSONValue& value) {
    bool changed = false;
    if (value.isObject()) {
        for (auto& [name, member] : value.asObject()) {
            if (isSensitiveName(name)) {
                member = JSONValue(std::string(kRedacted));
                changed = true;
            } else {
                changed = redactJSON(member) || changed;
            }
        }
    } else if (value.isArray()) {
        for (JSONValue& element : value.asArray()) changed = redactJSON(element) || changed;
    }
    return changed;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "%XX" escapes decoded and "+" read as a space, as a form reader would; a malformed escape is
// kept as it is.
std::string formDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i] == '+' ? ' ' : text[i]);
    }
    return decoded;
}

std::string redactedPieces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('&', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos && isSensitiveName(formDecoded(piece.substr(0, equals)))) {
            out.append(piece.substr(0, equals + 1));
            out.append(kRedacted);
        } else {
            out.append(piece);
        }
        if (end == std::string_view::npos) break;
        out.push_back('&');
        start = end + 1;
    }
    return out;
}

} // namespace

bool isSensitiveName(std::string_view name) { return name == "token" || name == "sign"; }

std::string addressText(std::string_view url) {
    if (url.empty()) return "(missing URL)";
    std::optional<UtilityURL> parts = UtilityURL::parse(url);
    if (!parts || !parts->hasAuthority || parts->host.empty()) return "(unreadable URL)";
    parts->query.reset();
    parts->fragment.reset();
    return parts->text();
}

std::string bodyText(std::string_view body) {
    if (!BatchRenameCore::UnicodeText::isValidUTF8(body)) return "<" + std::to_string(body.size()) + " bytes>";
    std::optional<JSONValue> document;
    try {
        document = BatchRenameCore::parseJSON(body);
    } catch (const BatchRenameCore::DecodingError&) {
        document.reset();
    }
    if (document) {
        if (!redactJSON(*document)) return std::string(body);
        try {
            return BatchRenameCore::encodeCanonicalJSON(*document);
        } catch (const BatchRenameCore::EncodingError&) {
            return std::string(kRedacted);
        }
    }
    return redactedPieces(body);
}

} // namespace Utility::APIDebugRedaction
