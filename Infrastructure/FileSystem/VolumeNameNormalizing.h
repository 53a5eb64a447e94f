#pragma once

#include "Infrastructure/FileSystem/VolumeCapabilities.h"
#include "Packages/Support/LQError.h"

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// Why a volume's comparison key cannot be given.
struct VolumeNameNormalizationError : BatchRenameCore::LQError {
    enum class Case {
        caseSensitivityUnverified,      // the volume's case rule is not known
        unicodeNormalizationUnverified, // the volume's Unicode form is its own or not known
        nameNotValidUTF8,               // the name is not UTF-8; it is refused, never mangled
    };
    Case kind = Case::caseSensitivityUnverified;

    explicit VolumeNameNormalizationError(Case k) : kind(k) {}
    const char* what() const noexcept override;
    // Stable kebab-case code: "case-sensitivity-unverified", "unicode-normalization-unverified",
    // "name-not-valid-utf8".
    const char* code() const noexcept;
    friend bool operator==(const VolumeNameNormalizationError&, const VolumeNameNormalizationError&) = default;
};

// Turns a name into the key under which its volume compares names: two names are one name on
// the volume exactly when their keys are equal.
class VolumeNameNormalizing {
public:
    virtual ~VolumeNameNormalizing() = default;
    virtual std::string comparisonKey(std::string_view name) const = 0;
};

// A normaliser frozen from one capabilities record, used unchanged for every name of a batch.
// Refuses instead of guessing: an absent case rule first, then a `volumeDefined`/`unknown` form.
// The key is the name in the volume's form: NFC, NFD, or the name's own bytes for `byteExact`.
// Case-insensitive keys use locale-independent Unicode case folding (so "I" folds to "i" whatever
// the user's locale); diacritics and widths are kept.
class FrozenVolumeNameNormalizer final : public VolumeNameNormalizing {
public:
    explicit FrozenVolumeNameNormalizer(const VolumeCapabilities& capabilities)
        : m_isCaseSensitive(capabilities.isCaseSensitive), m_unicodeComparison(capabilities.unicodeComparison) {}

    std::string comparisonKey(std::string_view name) const override;

    const std::optional<bool>& isCaseSensitive() const { return m_isCaseSensitive; }
    UnicodeComparisonForm unicodeComparison() const { return m_unicodeComparison; }

private:
    std::optional<bool> m_isCaseSensitive;
    UnicodeComparisonForm m_unicodeComparison;
};

} // namespace LQBatchRename::Infrastructure
