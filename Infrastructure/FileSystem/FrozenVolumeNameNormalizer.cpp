/*
 * Builds the key by which two names on a volume are compared. comparisonKey settles the volume's
 * rules first, then the name's encoding, and only then normalises and, where case does not matter,
 * folds. Each refusal is thrown as an error whose texts are looked up in one table.
 */
#include "Infrastructure/FileSystem/VolumeNameNormalizing.h"

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

namespace LQBatchRename::Infrastructure {

namespace UnicodeText = BatchRenameCore::UnicodeText;

namespace {

using FrozenVolumeNameNormalizerCase = VolumeNameNormalizationError::Case;

// String literals end in a NUL and last as long as the program, which suits the bare pointers
// what() and code() return.
constexpr std::array kFrozenVolumeNameNormalizerSpellings{
    BatchRenameCore::CaseSpelling{FrozenVolumeNameNormalizerCase::caseSensitivityUnverified, "caseSensitivityUnverified", "case-sensitivity-unverified"},
    BatchRenameCore::CaseSpelling{FrozenVolumeNameNormalizerCase::unicodeNormalizationUnverified, "unicodeNormalizationUnverified", "unicode-normalization-unverified"},
    BatchRenameCore::CaseSpelling{FrozenVolumeNameNormalizerCase::nameNotValidUTF8, "nameNotValidUTF8", "name-not-valid-utf8"},
};
static_assert(BatchRenameCore::isOneToOne(kFrozenVolumeNameNormalizerSpellings));

} // namespace

const char* VolumeNameNormalizationError::what() const noexcept {
    return BatchRenameCore::caseName(kFrozenVolumeNameNormalizerSpellings, kind).data();
}

const char* VolumeNameNormalizationError::code() const noexcept {
    return BatchRenameCore::caseCode(kFrozenVolumeNameNormalizerSpellings, kind).data();
}

std::string FrozenVolumeNameNormalizer::comparisonKey(std::string_view name) const {
    using Error = VolumeNameNormalizationError;
    // Unset differs from false: an unknown case rule is refused here, so the dereference further
    // down has a value.
    if (!m_isCaseSensitive) throw Error(Error::Case::caseSensitivityUnverified);
    // Past this check, the default branch of the lambda can only mean byteExact.
    if (m_unicodeComparison != UnicodeComparisonForm::canonicalComposition &&
        m_unicodeComparison != UnicodeComparisonForm::canonicalDecomposition &&
        m_unicodeComparison != UnicodeComparisonForm::byteExact) {
        throw Error(Error::Case::unicodeNormalizationUnverified);
    }
    // ICU's fromUTF8 replaces malformed bytes with U+FFFD, so without this check different broken
    // names could share a key.
    if (!UnicodeText::isValidUTF8(name)) throw Error(Error::Case::nameNotValidUTF8);

    const UnicodeComparisonForm form = m_unicodeComparison;
    const auto normalise = [form](std::string_view text) {
        switch (form) {
        case UnicodeComparisonForm::canonicalComposition: return UnicodeText::toNFC(text);
        case UnicodeComparisonForm::canonicalDecomposition: return UnicodeText::toNFD(text);
        default: return std::string(text); // byte-exact: the name as written
        }
    };
    std::string key = normalise(name);
    if (*m_isCaseSensitive) return key;

    // Locale-independent full case folding; folding can leave a string unnormalised, so the key
    // is brought back into the volume's form.
    std::string folded;
    // Full folding can change the length: "Straße" and "STRASSE" both become "strasse".
    icu::UnicodeString::fromUTF8(key).foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(folded);
    return normalise(folded);
}

} // namespace LQBatchRename::Infrastructure
