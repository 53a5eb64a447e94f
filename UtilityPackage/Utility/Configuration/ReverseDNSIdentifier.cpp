#include "UtilityPackage/Utility/Configuration/ReverseDNSIdentifier.h"

#include <algorithm>

namespace Utility {

namespace {

bool isASCIILetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

bool isReverseDNSIdentifier(std::string_view text) {
    int pieces = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t dot = std::min(text.find('.', at), text.size());
        const std::string_view piece = text.substr(at, dot - at);
        at = dot + 1;
        if (piece.empty()) continue;
        if (!isASCIILetterOrDigit(piece.front())) return false;
        if (!std::all_of(piece.begin(), piece.end(), [](char c) { return isASCIILetterOrDigit(c) || c == '-'; }))
            return false;
        ++pieces;
    }
    return pieces >= 2;
}

} // namespace Utility
