/*
 * Reads decimal text or integers into a coefficient and a power of ten, and writes that pair back
 * as digits, plain text or a double. Both ways in move trailing zeros from the coefficient into
 * the exponent, and the member-wise equality depends on that shortest form. The ways out all start
 * from coefficientDigits, then place the point or hand the exponent on.
 */
#include "Infrastructure/Documents/XLSX/XLSXDecimal.h"

#include <charconv>
#include <limits>

namespace LQBatchRename::Infrastructure {

namespace {

using UInt128 = unsigned __int128;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<XLSXDecimal> XLSXDecimal::parse(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    UInt128 coefficient = 0;
    int kept = 0;               // significant digits held in the coefficient
    std::int64_t adjust = 0;    // power of ten carried by dropped integer digits / kept fraction digits
    bool sawDigit = false;
    bool sawPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (sawPoint) return std::nullopt;
            sawPoint = true;
            continue;
        }
        if (!isDigit(c)) break;
        sawDigit = true;
        const int digit = c - '0';
        // Zeros before the first significant digit take no precision. For "0.05" the zero after
        // the point makes adjust -1, then the 5 makes it -2, giving 5 × 10^-2.
        if (kept == 0 && digit == 0) {
            if (sawPoint) --adjust; // a leading zero of the fraction shifts the value down
            continue;
        }
        if (kept < maximumDigits) {
            coefficient = coefficient * 10 + static_cast<unsigned>(digit);
            ++kept;
            if (sawPoint) --adjust;
        } else if (!sawPoint) {
            ++adjust; // integer digit beyond the precision: dropped, magnitude kept
        }
    }
    // Refuses text without a digit, such as "", "-" or ".".
    if (!sawDigit) return std::nullopt;

    std::int64_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        if (i == text.size()) return std::nullopt;
        for (; i < text.size(); ++i) {
            if (!isDigit(text[i])) return std::nullopt;
            // Once the value reaches 10^9 further digits are checked but not added, so neither
            // this nor the sum with adjust can overflow.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0'); // saturates far out of range
        }
        if (exponentNegative) exponent = -exponent;
    }

    XLSXDecimal result;
    // Zero leaves before the loop below, which would never end for it, and before the range check,
    // so "-0" and "0e99999" both give plain zero.
    if (coefficient == 0) return result;
    std::int64_t finalExponent = exponent + adjust;
    // "3.50" arrives as 350 with adjust -2 and leaves as 35 × 10^-1. The range check comes after
    // this, so it judges the shortest form.
    while (coefficient % 10 == 0) {
        coefficient /= 10;
        ++finalExponent;
    }
    if (finalExponent > maximumExponentMagnitude || finalExponent < -maximumExponentMagnitude) return std::nullopt;
    result.m_coefficient = coefficient;
    result.m_exponent = static_cast<std::int32_t>(finalExponent);
    result.m_negative = negative;
    return result;
}

XLSXDecimal XLSXDecimal::fromInt64(std::int64_t value) {
    XLSXDecimal result;
    if (value == 0) return result;
    result.m_negative = value < 0;
    // Adding 1 before negating keeps the smallest int64 value representable; the 1 is put back in
    // 128 bits.
    UInt128 magnitude = value < 0 ? static_cast<UInt128>(-(value + 1)) + 1 : static_cast<UInt128>(value);
    std::int32_t exponent = 0;
    while (magnitude % 10 == 0) {
        magnitude /= 10;
        ++exponent;
    }
    result.m_coefficient = magnitude;
    result.m_exponent = exponent;
    return result;
}

std::string XLSXDecimal::coefficientDigits() const {
    if (m_coefficient == 0) return "0";
    // At most 38 digits, so 40 places are enough. They are produced lowest first and then copied
    // out in reverse.
    char buffer[40];
    int n = 0;
    for (UInt128 v = m_coefficient; v != 0; v /= 10) buffer[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    std::string digits;
    digits.reserve(static_cast<std::size_t>(n));
    while (n > 0) digits.push_back(buffer[--n]);
    return digits;
}

std::string XLSXDecimal::plainText() const {
    if (m_coefficient == 0) return "0";
    const std::string digits = coefficientDigits();
    std::string out;
    if (m_negative) out.push_back('-');
    if (m_exponent >= 0) {
        out += digits;
        out.append(static_cast<std::size_t>(m_exponent), '0');
        return out;
    }
    // The number of digits left of the point: 125 with exponent -1 gives 2 and "12.5", while 5
    // with exponent -3 gives -2 and "0.005".
    const std::int64_t point = static_cast<std::int64_t>(digits.size()) + m_exponent;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

double XLSXDecimal::toDouble() const {
    if (m_coefficient == 0) return 0.0;
    std::string text = coefficientDigits();
    text += 'e';
    text += std::to_string(m_exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // from_chars leaves value untouched when out of range, so the sign of the exponent tells
    // overflow from underflow.
    if (error == std::errc::result_out_of_range) {
        value = m_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return m_negative ? -value : value;
}

} // namespace LQBatchRename::Infrastructure
