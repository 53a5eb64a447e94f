/*
 * Turns update failures, distribution channels, versions and trust references into JSON values and
 * back, and tests configuration text for blankness. The decoders check the JSON type first and
 * then the content, and report trouble as DecodingError: a wrong type, an absent or null key, or a
 * text that names no case. Blankness rests on a small UTF-8 reader feeding a white space test,
 * shared by UpdateTrustReference::make and isBlankUpdateConfigurationText.
 */
#include "Infrastructure/Update/UpdateContracts.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/UnicodeText.h"

#include <cstdint>
#include <string>

namespace LQBatchRename {

std::string_view UpdateFailure::rawValue() const {
    // The qualifier is needed: a plain rawValue would find this member instead of the function for
    // the enum.
    return BatchRenameCore::rawValue(kind);
}

std::optional<UpdateFailure> UpdateFailure::fromRawValue(std::string_view text) {
    if (const auto kind = BatchRenameCore::fromRawValue<Case>(text)) return UpdateFailure(*kind);
    return std::nullopt;
}

const char* UpdateFailure::what() const noexcept {
    // Every raw value is a string literal, so data() ends in a NUL.
    return rawValue().data();
}

BatchRenameCore::JSONValue encodeUpdateFailure(const UpdateFailure& failure) {
    return BatchRenameCore::JSONValue(std::string(failure.rawValue()));
}

UpdateFailure decodeUpdateFailure(const BatchRenameCore::JSONValue& json) {
    using BatchRenameCore::DecodingError;
    const std::string* text = json.ifString();
    if (!text) throw DecodingError(DecodingError::Case::typeMismatch, "", "an update failure is a string");
    if (const auto failure = UpdateFailure::fromRawValue(*text)) return *failure;
    // The JSON type was right but the text matches no case, hence dataCorrupted and not
    // typeMismatch.
    throw DecodingError(DecodingError::Case::dataCorrupted, "", "not an update failure");
}

namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

// White space and line breaks: tab, the line-break controls, NEL, the space separators and the
// line and paragraph separators.
bool isWhitespaceOrNewline(std::uint32_t c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
    // The range ends before the zero-width space U+200B, so a text holding only that is not blank.
    if (c >= 0x2000 && c <= 0x200A) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence at `at`; false at a malformed one.
bool nextScalar(std::string_view text, std::size_t& at, std::uint32_t& scalar) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // the `lead < 0x80` test.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller ensures `at` is inside the text. `at` and `scalar` change only on success.
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        scalar = lead;
        ++at;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead from 0xF8 up starts no sequence.
        return false;
    }
    // Comes before the loop so that a sequence cut off at the end of the text is not read past it.
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: E3 80 80 starts as 3, becomes 0xC0, then 0x3000,
        // the ideographic space.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // `minimum` refuses overlong forms: C0 A0 gives 0x20, which is below 0x80 and belongs in one
    // byte. Surrogates and values above 0x10FFFF are not scalars.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    scalar = value;
    at += length;
    return true;
}

// Nothing would be left once leading and trailing white space and line breaks were trimmed.
bool isBlank(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t scalar = 0;
        // The first scalar that is not white space settles it. Malformed bytes count as content,
        // so such a text is not blank; an empty text never enters the loop and is.
        if (!nextScalar(text, at, scalar) || !isWhitespaceOrNewline(scalar)) return false;
    }
    return true;
}

// Returns a reference, not a copy, so `json` has to stay alive while the object is used.
const JSONObject& objectOf(const JSONValue& json, const char* what) {
    const JSONObject* object = json.ifObject();
    if (!object) throw DecodingError(DecodingError::Case::typeMismatch, "", what);
    return *object;
}

std::string requiredText(const JSONObject& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end()) throw DecodingError(DecodingError::Case::keyNotFound, key);
    // Null is tested before the string check so that it is reported as valueNotFound and not as a
    // type mismatch. An empty string is accepted.
    if (it->second.isNull()) throw DecodingError(DecodingError::Case::valueNotFound, key);
    const std::string* text = it->second.ifString();
    if (!text) throw DecodingError(DecodingError::Case::typeMismatch, key, "expected text");
    return *text;
}

} // namespace

std::string_view rawValue(UpdateDistributionChannel channel) {
    // Without the qualifier this call would pick this very function and recurse without end.
    return BatchRenameCore::rawValue(channel);
}

std::optional<UpdateDistributionChannel> updateDistributionChannelFromRawValue(std::string_view text) {
    return BatchRenameCore::fromRawValue<UpdateDistributionChannel>(text);
}

JSONValue encodeUpdateDistributionChannel(UpdateDistributionChannel channel) {
    return JSONValue(std::string(rawValue(channel)));
}

UpdateDistributionChannel decodeUpdateDistributionChannel(const JSONValue& json) {
    const std::string* text = json.ifString();
    if (!text) throw DecodingError(DecodingError::Case::typeMismatch, "", "a distribution channel is a string");
    if (const auto channel = updateDistributionChannelFromRawValue(*text)) return *channel;
    throw DecodingError(DecodingError::Case::dataCorrupted, "", "not a distribution channel");
}

bool operator==(const UpdateVersion& a, const UpdateVersion& b) {
    // Compares text, not numbers: "1.0" and "1.0.0" differ, while an accented letter equals its
    // base letter followed by the combining accent.
    return BatchRenameCore::UnicodeText::canonicallyEqual(a.displayVersion, b.displayVersion) &&
           BatchRenameCore::UnicodeText::canonicallyEqual(a.buildNumber, b.buildNumber);
}

JSONValue encodeUpdateVersion(const UpdateVersion& version) {
    return JSONValue(JSONObject{{"displayVersion", JSONValue(version.displayVersion)},
                                {"buildNumber", JSONValue(version.buildNumber)}});
}

UpdateVersion decodeUpdateVersion(const JSONValue& json) {
    const JSONObject& object = objectOf(json, "an update version is an object");
    return UpdateVersion(requiredText(object, "displayVersion"), requiredText(object, "buildNumber"));
}

namespace {

constexpr std::array kUpdateConfigurationErrorCaseNames{
    BatchRenameCore::CaseText{UpdateConfigurationError::Case::missingTrustReference, "missingTrustReference"},
    BatchRenameCore::CaseText{UpdateConfigurationError::Case::missingListingIdentifier, "missingListingIdentifier"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kUpdateConfigurationErrorCaseNames));

} // namespace

const char* UpdateConfigurationError::what() const noexcept {
    // As with UpdateFailure, data() serves as a C string because the names in the table and the
    // last argument are literals.
    return BatchRenameCore::caseText(kUpdateConfigurationErrorCaseNames, kind, "missingTrustReference").data();
}

UpdateTrustReference UpdateTrustReference::make(std::string identifier, std::string expectedKeyDigest) {
    // Both texts are tested before either is moved from, and either one being blank gives the same
    // error. Nothing is trimmed: " a " passes and is kept with its spaces.
    if (isBlank(identifier) || isBlank(expectedKeyDigest))
        throw UpdateConfigurationError(UpdateConfigurationError::Case::missingTrustReference);
    return UpdateTrustReference{std::move(identifier), std::move(expectedKeyDigest)};
}

JSONValue encodeUpdateTrustReference(const UpdateTrustReference& trust) {
    return JSONValue(JSONObject{{"identifier", JSONValue(trust.identifier)},
                                {"expectedKeyDigest", JSONValue(trust.expectedKeyDigest)}});
}

UpdateTrustReference decodeUpdateTrustReference(const JSONValue& json) {
    const JSONObject& object = objectOf(json, "a trust reference is an object");
    // Braces evaluate from left to right, so when both keys are bad the error names `identifier`.
    return UpdateTrustReference{requiredText(object, "identifier"), requiredText(object, "expectedKeyDigest")};
}

// Makes the file-local blank test callable from elsewhere, so other configuration checks can share
// the rule that make applies.
bool isBlankUpdateConfigurationText(std::string_view text) {
    return isBlank(text);
}

} // namespace LQBatchRename
