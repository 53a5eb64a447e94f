/*
 * Expands one draft, made of a naming pattern, a count and a kind, into a batch request with one
 * named item per ordinal. The request builder first checks the whole draft and then calls the name
 * builder for each ordinal from 1 up to the count. A name takes its number first and its extension
 * second, and its length is checked last, on the finished text. Failures leave as a draft error
 * whose case tells which rule was broken, and no partial request is returned.
 */
#include "Features/Creation/CreationDraftAdapterV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Features/Creation/CreationPlannerV1.h"
#include "Packages/Support/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace LQBatchRename {

namespace {

// Tabs, line breaks and U+0085 are control characters in Unicode, not separators, so the category
// test below would miss them. That test covers the rest, such as the no-break space U+00A0 and the
// ideographic space U+3000.
bool isWhitespaceOrNewline(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Empty, padded with white space or line breaks at either end, or holding "/" or "\".
bool isValidPattern(std::string_view pattern) {
    // Must come first: the decoding steps below read a byte at each end and need at least one to
    // be there.
    if (pattern.empty()) return false;
    if (pattern.find('/') != std::string_view::npos || pattern.find('\\') != std::string_view::npos) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pattern.data());
    const auto length = static_cast<int32_t>(pattern.size());
    int32_t index = 0;
    UChar32 first = 0;
    // Decodes a whole code point rather than a byte, since many white space characters take two or
    // three bytes in UTF-8.
    U8_NEXT(bytes, index, length, first);
    // U8_PREV steps backwards from the index, so it has to start one past the last byte.
    index = length;
    UChar32 last = 0;
    U8_PREV(bytes, 0, index, last);
    return !isWhitespaceOrNewline(first) && !isWhitespaceOrNewline(last);
}

// The ordinal in decimal, left-padded with zeros to at least `width` digits ("%0*d"); a longer
// number is written in full.
std::string sequenceNumber(std::int64_t ordinal, std::int64_t width) {
    std::string digits = std::to_string(ordinal);
    // With width 3, ordinal 7 gives "007" and 1234 stays "1234". The sign test comes before the
    // cast because a negative width would turn into a huge unsigned one.
    if (width > 0 && digits.size() < static_cast<std::size_t>(width)) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

// Works in a single pass over the original text, so inserted text is not searched again. The
// placeholder must not be empty, or the search would keep matching at the same position and the
// loop would not end.
std::string replacingAll(std::string text, std::string_view placeholder, std::string_view replacement) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
        out.append(text, from, at - from);
        out.append(replacement);
        from = at + placeholder.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

// The number goes before the last "." when that "." is neither the first nor the last character,
// else at the end.
std::string appendingSequence(std::string_view sequence, std::string_view pattern) {
    const std::size_t dot = pattern.rfind('.');
    // With sequence "02", "Report.docx" becomes "Report02.docx", while ".env" becomes ".env02" and
    // "Plan." becomes "Plan.02".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == pattern.size()) {
        return std::string(pattern) + std::string(sequence);
    }
    std::string out(pattern.substr(0, dot));
    out.append(sequence);
    out.append(pattern.substr(dot));
    return out;
}

// Leaves bytes outside A to Z alone, so multi-byte UTF-8 characters stay intact. The result serves
// only for comparing; the name itself keeps its case.
std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

namespace {

constexpr std::array kCreationDraftErrorV1CaseNames{
    BatchRenameCore::CaseText{CreationDraftErrorV1::Case::invalidRequestID, "invalidRequestID"},
    BatchRenameCore::CaseText{CreationDraftErrorV1::Case::invalidTargetGrantID, "invalidTargetGrantID"},
    BatchRenameCore::CaseText{CreationDraftErrorV1::Case::invalidCount, "invalidCount"},
    BatchRenameCore::CaseText{CreationDraftErrorV1::Case::invalidSequenceWidth, "invalidSequenceWidth"},
    BatchRenameCore::CaseText{CreationDraftErrorV1::Case::invalidNamingPattern, "invalidNamingPattern"},
    BatchRenameCore::CaseText{CreationDraftErrorV1::Case::templateRequired, "templateRequired"},
    BatchRenameCore::CaseText{CreationDraftErrorV1::Case::templateNotAllowed, "templateNotAllowed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kCreationDraftErrorV1CaseNames));

} // namespace

const char* CreationDraftErrorV1::what() const noexcept {
    // The pointer can be handed out as a C string because the table entries and the fallback are
    // string literals, which end in a null and outlive the exception.
    return BatchRenameCore::caseText(kCreationDraftErrorV1CaseNames, kind, "invalidNamingPattern").data();
}

std::string CreationDraftAdapterV1::makeName(const CreationDraftV1& draft, std::int64_t ordinal) {
    const std::string sequence = sequenceNumber(ordinal, draft.sequenceWidth);
    std::string name;
    // A placeholder takes the number wherever it stands, even when only one item is made.
    if (draft.namingPattern.find(sequencePlaceholder) != std::string::npos) {
        name = replacingAll(draft.namingPattern, sequencePlaceholder, sequence);
    } else if (draft.count == 1) {
        name = draft.namingPattern;
    } else {
        // Several items without a placeholder would all get the same name, so the number is added
        // here.
        name = appendingSequence(sequence, draft.namingPattern);
    }
    if (const std::optional<std::string_view> extension = requiredFileExtension(draft.kind)) {
        const std::size_t dot = name.rfind('.');
        const std::string_view lastPiece = dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
        // For a Word document, "Plan.DOCX" is kept as it is, while "Plan.txt" becomes
        // "Plan.txt.docx": a different extension is extended, not replaced.
        if (lowercasedASCII(lastPiece) != *extension) {
            name.push_back('.');
            name.append(*extension);
        }
    }
    // Measured only now because the number and the extension both add length. The unit is UTF-16,
    // so a character outside the basic plane counts as two.
    if (name.empty() || BatchRenameCore::UnicodeText::utf16Length(name) > CreationPlannerV1::maximumNameUTF16Length) {
        throw CreationDraftErrorV1(CreationDraftErrorV1::Case::invalidNamingPattern);
    }
    return name;
}

// The checks run in a fixed order, so a draft with several faults reports only the first. They
// must all precede the loop, which relies on a positive, bounded count for the reservation and on
// a valid width and pattern for the names.
CreationBatchRequestV1 CreationDraftAdapterV1::makeRequest(std::string_view requestID, const CreationDraftV1& draft) {
    using Case = CreationDraftErrorV1::Case;
    if (!CreationPlannerV1::isOpaqueIdentifier(requestID)) throw CreationDraftErrorV1(Case::invalidRequestID);
    if (!CreationPlannerV1::isOpaqueIdentifier(draft.targetGrantID)) throw CreationDraftErrorV1(Case::invalidTargetGrantID);
    if (draft.count < 1 || draft.count > maximumCount) throw CreationDraftErrorV1(Case::invalidCount);
    if (draft.sequenceWidth < 1 || draft.sequenceWidth > maximumSequenceWidth) {
        throw CreationDraftErrorV1(Case::invalidSequenceWidth);
    }
    if (!isValidPattern(draft.namingPattern)) throw CreationDraftErrorV1(Case::invalidNamingPattern);
    if (requiresTemplate(draft.kind) && !draft.templateReference) throw CreationDraftErrorV1(Case::templateRequired);
    if (draft.kind == CreationOutputKindV1::directory && draft.templateReference) {
        throw CreationDraftErrorV1(Case::templateNotAllowed);
    }

    CreationBatchRequestV1 request;
    request.requestID = std::string(requestID);
    request.items.reserve(static_cast<std::size_t>(draft.count));
    for (std::int64_t ordinal = 1; ordinal <= draft.count; ++ordinal) {
        CreationItemRequestV1 item;
        // Identifiers use the plain ordinal without padding, so they are unique within the request
        // and do not depend on the sequence width.
        item.itemID = "item-" + std::to_string(ordinal);
        item.targetGrantID = draft.targetGrantID;
        // A name that turns out too long throws here, and the items built so far are discarded
        // with the request.
        item.requestedName = makeName(draft, ordinal);
        item.kind = draft.kind;
        item.templateReference = draft.templateReference;
        item.destinationPath = draft.destinationPath;
        request.items.push_back(std::move(item));
    }
    return request;
}

std::string CreationDraftAdapterV1::withoutSequencePlaceholders(std::string_view pattern) {
    // Only the placeholders go; surrounding separators and spaces stay, and a pattern made of
    // nothing else becomes empty.
    return replacingAll(std::string(pattern), sequencePlaceholder, {});
}

} // namespace LQBatchRename
