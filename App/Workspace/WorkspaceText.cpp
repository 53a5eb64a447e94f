#include "App/Workspace/WorkspaceText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace LQBatchRename::WorkspaceText {

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::size_t characterByteOffset(std::string_view text, std::int64_t index) {
    if (index <= 0 || text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        utext_close(utext);
        return std::min<std::size_t>(static_cast<std::size_t>(index), text.size());
    }
    breaks->setText(utext, status);
    std::int32_t boundary = 0;
    for (std::int64_t step = 0; step < index; ++step) {
        const std::int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) break;
        boundary = next;
    }
    breaks.reset();
    utext_close(utext);
    return static_cast<std::size_t>(boundary); // native indices of a UTF-8 UText are byte offsets
}

} // namespace LQBatchRename::WorkspaceText
