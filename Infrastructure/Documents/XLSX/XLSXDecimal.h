#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// An exact base-10 number: a coefficient of at most 38 decimal digits, a sign and a base-10
// exponent. Values are kept in their shortest form (trailing zeros of the coefficient move into
// the exponent, zero has no sign), so equality is equality of numeric value: 3.50 == 3.5,
// 1E3 == 1000, -0 == 0.
class XLSXDecimal {
public:
    static constexpr int maximumDigits = 38;
    // Exponents are held within this range (wide enough for every value a workbook stores as a
    // binary double); a text beyond it is not read as a number.
    static constexpr std::int32_t maximumExponentMagnitude = 1024;

    XLSXDecimal() = default; // zero

    // Locale-free reading of the whole text: optional "+" or "-", digits with at most one ".",
    // at least one digit, then an optional exponent ("e" or "E", optional sign, digits). No
    // blanks, no grouping, no "inf"/"nan", no hexadecimal. Digits beyond the 38th significant one
    // are dropped (truncation toward zero).
    static std::optional<XLSXDecimal> parse(std::string_view text);
    static XLSXDecimal fromInt64(std::int64_t value);

    // Plain text as a decimal-number type writes it without a locale: optional "-", integer
    // digits, and "." with the fractional digits when there are any; no exponent, no grouping
    // (3000, 12.5, -0.25, 0).
    std::string plainText() const;

    bool isZero() const { return m_coefficient == 0; }
    bool isNegative() const { return m_negative; }
    bool isWhole() const { return m_exponent >= 0 || m_coefficient == 0; }
    // Decimal digits of the coefficient ("0" for zero) and the exponent: value = ±digits × 10^exponent.
    std::string coefficientDigits() const;
    std::int32_t exponent() const { return m_exponent; }
    // Nearest binary double (through the shortest decimal text; may be infinite for huge values).
    double toDouble() const;

    friend bool operator==(const XLSXDecimal&, const XLSXDecimal&) = default;

private:
    unsigned __int128 m_coefficient = 0; // < 10^38, no trailing zero unless zero
    std::int32_t m_exponent = 0;
    bool m_negative = false;
};

} // namespace LQBatchRename::Infrastructure
