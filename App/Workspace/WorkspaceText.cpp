/*
 * Trims UTF-8 text through a shared helper, and turns a character index into a byte offset by
 * walking ICU's character breaks from the start.
 */
#include "App/Workspace/WorkspaceText.h"

#include "Packages/Support/TextTrimming.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace LQBatchRename::WorkspaceText {

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
    return Infrastructure::trimmedWhiteSpaceAndLineBreaks(text);
}

std::size_t characterByteOffset(std::string_view text, std::int64_t index) {
    if (index <= 0 || text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // ICU calls do nothing once the status holds a failure, so this one check also covers opening
    // the text.
    if (U_FAILURE(status) || !breaks) {
        utext_close(utext);
        return std::min<std::size_t>(static_cast<std::size_t>(index), text.size());
    }
    breaks->setText(utext, status);
    std::int32_t boundary = 0;
    // For "a中b" and index 2, next() gives 1, then 4, the byte offset before "b"; index 9 stops at
    // DONE and keeps 5, the text's end.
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
