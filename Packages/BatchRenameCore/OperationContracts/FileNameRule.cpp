/*
 * Judges file names in two ways: yes-or-no tests, the stricter building on the looser, and a
 * report that gathers the problems it finds instead of stopping at the first. The report applies
 * rules of its own, so a name such as "a?" passes both tests and is still reported for a forbidden
 * character.
 */
#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"

#include "Packages/Support/UnicodeText.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace BatchRenameCore {

namespace {

// The white-space-and-line-break class: the space, line and paragraph separators, U+0009 to
// U+000D and U+0085.
bool isWhiteSpaceOrLineBreak(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool isFileSystemName(std::string_view name) {
    // The explicit length 2 keeps the NUL in the searched set; a view made from the bare literal
    // would end before it.
    return !name.empty() && name != "." && name != ".." && name.size() <= maximumFileNameBytes &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool isWritableName(std::string_view name) {
    // The looser test runs first because front() needs a non-empty name.
    return isFileSystemName(name) && name.front() != '.' && name.find_first_of(":\\") == std::string_view::npos &&
           UnicodeText::isValidUTF8(name);
}

FileNameProblems fileNameProblems(std::string_view name) {
    FileNameProblems problems;
    if (name.empty()) {
        problems.add(FileNameProblem::empty);
        return problems;
    }
    if (name.front() == '.') problems.add(FileNameProblem::leadingDot);
    if (name.back() == '.') problems.add(FileNameProblem::trailingDot);
    if (name.size() > maximumFileNameBytes) problems.add(FileNameProblem::tooLong);
    // One pass over the scalars; a byte that does not start a well-formed sequence is not text.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    UChar32 scalar = 0;
    for (std::int32_t offset = 0; offset < length;) {
        // Taken before U8_NEXT moves offset on. After that step offset == length marks the last
        // scalar, so a lone space counts as both first and last.
        const bool first = offset == 0;
        U8_NEXT(bytes, offset, length, scalar);
        // An ill-formed sequence gives a negative scalar, but offset has still advanced, so the
        // loop ends.
        if (scalar < 0) {
            problems.add(FileNameProblem::notUTF8);
            continue;
        }
        if (isForbiddenFileNameCharacter(static_cast<char32_t>(scalar))) problems.add(FileNameProblem::forbiddenCharacter);
        if ((first || offset == length) && isWhiteSpaceOrLineBreak(static_cast<char32_t>(scalar)))
            problems.add(FileNameProblem::surroundingWhiteSpace);
    }
    return problems;
}

} // namespace BatchRenameCore
