/*
 * Turns the editable rule state into a rename pipeline for one item and screens the texts typed
 * into it. makePipeline takes the base-name edit from the selected tab, then adds the swap,
 * Chinese conversion, sequence and letter-case parts, and last the extension edit. With an
 * imported list it stops after the edit, and names are looked up place by place through
 * importedNameAt. Typed text is screened against the previous draft, while a custom name is also
 * checked as a whole. Results depend on the draft and the arguments alone, so items can be handled
 * in any order.
 */
#include "App/Workspace/WorkspaceRuleDraft.h"

#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"
#include "App/Workspace/WorkspaceText.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::ChineseConversion;
using BatchRenameCore::NameEdit;
using BatchRenameCore::NameRuleSet;
using BatchRenameCore::RenameRulePipeline;
using BatchRenameCore::RulePosition;
using BatchRenameCore::SequencePlacement;
using BatchRenameCore::SequenceRule;
using BatchRenameCore::WordCaseRule;

namespace {

constexpr std::string_view kEmptyNameMessage = "文件名不能为空";
constexpr std::string_view kLeadingDotMessage = "文件名不能以英文点号“.”开头";
constexpr std::string_view kSurroundingBlankMessage = "文件名首尾不能有空格或换行";
constexpr std::string_view kTrailingDotMessage = "文件名不能以英文点号“.”结尾";
constexpr std::string_view kTooLongMessage = "生成的新文件名过长";
constexpr std::string_view kUnreadableNameMessage = "新文件名包含无效字符或过长";

// The offset counts for a custom position only, and a negative one is taken as 0, so -3 gives the
// same place as 0. Inserted text and the sequence token both get their place here.
RulePosition position(WorkspaceRulePosition position, std::int64_t offset) {
    switch (position) {
    case WorkspaceRulePosition::beginning: return RulePosition::beginning();
    case WorkspaceRulePosition::end: return RulePosition::end();
    case WorkspaceRulePosition::custom: break;
    }
    return RulePosition::offset(std::max<std::int64_t>(offset, 0));
}

WordCaseRule wordCaseRule(WorkspaceWordCase wordCase) {
    switch (wordCase) {
    case WorkspaceWordCase::none: return WordCaseRule::none;
    case WorkspaceWordCase::uppercaseFirst: return WordCaseRule::uppercaseFirst;
    case WorkspaceWordCase::lowercaseFirst: return WordCaseRule::lowercaseFirst;
    case WorkspaceWordCase::uppercase: return WordCaseRule::uppercase;
    case WorkspaceWordCase::lowercase: return WordCaseRule::lowercase;
    case WorkspaceWordCase::uppercaseWordInitials: return WordCaseRule::uppercaseWordInitials;
    }
    return WordCaseRule::none;
}

// The four fixed styles delete by character class and ignore the delete mode, text and range,
// whatever those fields still hold. Only the specified style goes on to read them.
NameEdit deleteEdit(const WorkspaceRuleDraft& d) {
    switch (d.deleteStyle) {
    case WorkspaceDeleteStyle::latinLetters: return NameEdit::deleteRegularExpression("[A-Za-z]");
    case WorkspaceDeleteStyle::chineseCharacters: return NameEdit::deleteRegularExpression("[\u4E00-\u9FFF]");
    case WorkspaceDeleteStyle::digits: return NameEdit::deleteRegularExpression("[0-9]");
    case WorkspaceDeleteStyle::specialCharacters:
        return NameEdit::deleteRegularExpression("[^A-Za-z0-9\u4E00-\u9FFF]");
    case WorkspaceDeleteStyle::specified: break;
    }
    if (d.deleteMode == WorkspaceDeleteMode::position) {
        if (d.deleteLength < 1) return NameEdit::none();
        return NameEdit::deleteRange(std::max<std::int64_t>(d.deleteOffset, 0), d.deleteLength,
                                     d.deletePosition == WorkspaceDeletePosition::end);
    }
    if (d.deleteText.empty()) return NameEdit::none();
    return NameEdit::deleteMatches(d.deleteText);
}

// A tab whose fields are still incomplete yields no edit instead of an error, which is why isValid
// can accept the insert, replace and delete tabs without looking at their texts.
NameEdit baseEdit(const WorkspaceRuleDraft& d) {
    switch (d.selectedTab) {
    case WorkspaceRuleTab::custom:
        return d.customName.empty() ? NameEdit::none() : NameEdit::replaceAll(d.customName);
    case WorkspaceRuleTab::insert:
        if (d.insertText.empty()) return NameEdit::none();
        return NameEdit::insert(d.insertText, position(d.insertPosition, d.insertPositionOffset));
    case WorkspaceRuleTab::replace:
        if (d.replaceSource.empty() || d.replaceReplacement.empty()) return NameEdit::none();
        return NameEdit::replaceMatches(d.replaceSource, d.replaceReplacement);
    case WorkspaceRuleTab::delete_: return deleteEdit(d);
    case WorkspaceRuleTab::importRule: return NameEdit::imported();
    }
    return NameEdit::none();
}

WorkspaceRulePosition asRulePosition(WorkspaceSequencePosition p) {
    switch (p) {
    case WorkspaceSequencePosition::beginning: return WorkspaceRulePosition::beginning;
    case WorkspaceSequencePosition::end: return WorkspaceRulePosition::end;
    case WorkspaceSequencePosition::custom: break;
    }
    return WorkspaceRulePosition::custom;
}

} // namespace

// Gives rows() something to refer to when no list is held. The static vector lives until the
// program ends, so a reference to it outlasts the list object it came from.
const std::vector<WorkspaceImportedRuleName>& WorkspaceImportedRuleNames::none() {
    static const std::vector<WorkspaceImportedRuleName> empty;
    return empty;
}

// An import needs at least one usable row; refused rows alone do not count. An empty custom name
// is accepted, since baseEdit then makes no edit and the other settings still apply.
bool WorkspaceRuleDraft::isValid() const {
    switch (selectedTab) {
    case WorkspaceRuleTab::insert:
    case WorkspaceRuleTab::replace:
    case WorkspaceRuleTab::delete_: return true;
    case WorkspaceRuleTab::importRule: return !importedNames.empty();
    case WorkspaceRuleTab::custom: break;
    }
    return customName.empty() || !filenameValidationMessage(customName).has_value();
}

namespace {

// The worksheet row of the first imported row, usable or refused.
std::int64_t firstImportedRow(const WorkspaceRuleDraft& draft) {
    // At least one of the lists must hold a row, or front() would read an empty vector. Both
    // callers ensure this by returning first when importIssues is empty.
    if (draft.importedNames.empty()) return draft.importIssues.front().sourceRow;
    if (draft.importIssues.empty()) return draft.importedNames.front().sourceRow;
    return std::min(draft.importedNames.front().sourceRow, draft.importIssues.front().sourceRow);
}

} // namespace

std::size_t WorkspaceRuleDraft::importedPlaceCount() const {
    // Without a refused row the usable rows follow one another from the first.
    if (importIssues.empty()) return importedNames.size();
    // Counts the span of rows from first to last, not the entries. With usable rows 2 and 4 and
    // refused row 3, last is 4 and the first row is 2, so the count is 4 - 2 + 1 = 3.
    std::int64_t last = importIssues.back().sourceRow;
    if (!importedNames.empty()) last = std::max(last, importedNames.back().sourceRow);
    return static_cast<std::size_t>(std::max<std::int64_t>(0, last - firstImportedRow(*this) + 1));
}

const WorkspaceImportedRuleName* WorkspaceRuleDraft::importedNameAt(std::size_t place) const {
    if (importIssues.empty()) return place < importedNames.size() ? &importedNames[place] : nullptr;
    if (importedNames.empty() || place >= importedPlaceCount()) return nullptr;
    // Each row holds the item of its place from the first imported row on.
    const std::int64_t row = firstImportedRow(*this) + static_cast<std::int64_t>(place);
    // The binary search relies on ascending sourceRow. With usable rows 2 and 4 and refused row 3,
    // place 1 asks for row 3, lands on row 4 and so yields nothing, while place 2 asks for row 4
    // and finds it.
    const auto found = std::lower_bound(importedNames.begin(), importedNames.end(), row,
                                        [](const WorkspaceImportedRuleName& name, std::int64_t r) { return name.sourceRow < r; });
    // The pointer leads into the shared list, so it holds only as long as some copy keeps that
    // list.
    return found != importedNames.end() && found->sourceRow == row ? &*found : nullptr;
}

std::optional<std::string> WorkspaceRuleDraft::validationMessage() const {
    if (selectedTab != WorkspaceRuleTab::custom || customName.empty()) return std::nullopt;
    return filenameValidationMessage(customName);
}

// Trimming serves the test alone: a text of blanks counts as missing, but makePipeline passes on
// an accepted text untrimmed.
bool WorkspaceRuleDraft::hasEffectiveExtensionEdit() const {
    if (!appliesToExtension) return false;
    if (extensionEditMode == WorkspaceExtensionEditMode::replace) {
        return !WorkspaceText::trimmingWhitespaceAndNewlines(extensionFind).empty() &&
               !WorkspaceText::trimmingWhitespaceAndNewlines(extensionReplacement).empty();
    }
    return !WorkspaceText::trimmingWhitespaceAndNewlines(extensionCustomName).empty();
}

// makePipeline asks this before calling sequenceRule, which checks only the switch and not the
// tab. The switch can therefore stay on under the replace and delete tabs without adding a token.
bool WorkspaceRuleDraft::appliesSequence() const {
    return (selectedTab == WorkspaceRuleTab::custom || selectedTab == WorkspaceRuleTab::insert) && sequenceEnabled;
}

// The pipeline takes a single conversion, so pinyin wins over a simplified or traditional choice
// that is still set.
ChineseConversion WorkspaceRuleDraft::chineseConversionValue() const {
    if (pinyinMode == WorkspacePinyinMode::pinyin) return ChineseConversion::pinyin;
    switch (simplifiedTraditionalMode) {
    case WorkspaceSimplifiedTraditionalMode::none: return ChineseConversion::none;
    case WorkspaceSimplifiedTraditionalMode::traditional: return ChineseConversion::traditional;
    case WorkspaceSimplifiedTraditionalMode::simplified: return ChineseConversion::simplified;
    }
    return ChineseConversion::none;
}

// The item's value is sequenceStart + itemIndex * step: start 5 and step 10 give item 3 the value
// 35. A disabled sequence is answered with the none rule, not with a missing value, which stands
// for overflow alone.
std::optional<SequenceRule> WorkspaceRuleDraft::sequenceRule(std::int64_t itemIndex) const {
    if (!sequenceEnabled) return SequenceRule::none();
    const SequencePlacement placement =
        sequenceOnly ? SequencePlacement::replaceAll()
                     : SequencePlacement::insert(position(asRulePosition(sequencePosition), sequenceOffset));
    // A step of 0 or less counts as 1, so the value rises with the index.
    const std::int64_t step = sequenceStep > 1 ? sequenceStep : 1;
    std::int64_t product = 0;
    std::int64_t value = 0;
    // Signed overflow is undefined in C++, so the builtins do the arithmetic and report it
    // instead.
    if (__builtin_mul_overflow(itemIndex, step, &product) || __builtin_add_overflow(product, sequenceStart, &value)) {
        return std::nullopt;
    }
    const std::int64_t width = std::max<std::int64_t>(sequenceWidth, 1);
    switch (sequenceMode) {
    case WorkspaceSequenceMode::number: return SequenceRule::number(value, width, placement);
    case WorkspaceSequenceMode::letter: return SequenceRule::alphabet(std::max<std::int64_t>(value, 1), width, placement);
    case WorkspaceSequenceMode::random:
        // The token is drawn from the item's index, so start, step and width do not alter it.
        return SequenceRule::random(randomSequenceText(sequenceRandomLength, sequenceRandomRule, itemIndex), placement);
    case WorkspaceSequenceMode::date: return SequenceRule::date(sequenceDateSource, sequenceDateFormat, placement);
    }
    return SequenceRule::none();
}

std::optional<RenameRulePipeline> WorkspaceRuleDraft::makePipeline(std::int64_t itemIndex) const {
    RenameRulePipeline pipeline;
    pipeline.baseName.edit = baseEdit(*this);
    // Swap, conversion, sequence, letter-case and extension settings may still be set in the
    // draft; returning here keeps them out of the pipeline of an imported name.
    if (selectedTab == WorkspaceRuleTab::importRule) return pipeline;

    if (!swapSeparator.empty()) pipeline.baseName.swapSeparator = swapSeparator;
    pipeline.baseName.chineseConversion = chineseConversionValue();
    if (appliesSequence()) {
        auto rule = sequenceRule(itemIndex);
        if (!rule) return std::nullopt;
        pipeline.baseName.sequence = std::move(*rule);
    }
    pipeline.baseName.wordCase = wordCaseRule(wordCase);
    if (hasEffectiveExtensionEdit()) {
        pipeline.extensionName.edit = extensionEditMode == WorkspaceExtensionEditMode::replace
                                          ? NameEdit::replaceMatches(extensionFind, extensionReplacement)
                                          : NameEdit::replaceAll(extensionCustomName);
    }
    return pipeline;
}

RenameRulePipeline WorkspaceRuleDraft::makePipeline() const {
    // Item 0's value is sequenceStart itself, which always fits.
    return *makePipeline(0);
}

WorkspaceRuleDraft::ScreenedDraft WorkspaceRuleDraft::replacingIllegalFilenameFields(
    const WorkspaceRuleDraft& previous) const {
    ScreenedDraft result{*this, false};
    WorkspaceRuleDraft& d = result.draft;

    struct Field {
        std::string WorkspaceRuleDraft::*member;
        FilenameFieldKind kind;
        bool isInsertOrReplace;
    };
    static constexpr std::array<Field, 8> kFields{{
        {&WorkspaceRuleDraft::customName, FilenameFieldKind::fullName, false},
        {&WorkspaceRuleDraft::insertText, FilenameFieldKind::fragment, true},
        {&WorkspaceRuleDraft::replaceSource, FilenameFieldKind::fragment, true},
        {&WorkspaceRuleDraft::replaceReplacement, FilenameFieldKind::fragment, true},
        {&WorkspaceRuleDraft::deleteText, FilenameFieldKind::fragment, false},
        {&WorkspaceRuleDraft::extensionCustomName, FilenameFieldKind::fragment, false},
        {&WorkspaceRuleDraft::extensionFind, FilenameFieldKind::fragment, false},
        {&WorkspaceRuleDraft::extensionReplacement, FilenameFieldKind::fragment, false},
    }};
    for (const Field& field : kFields) {
        const AcceptedField accepted = acceptedFilenameField(d.*field.member, previous.*field.member, field.kind);
        if (!accepted.showNotice) continue;
        result.rejected = true;
        if (field.isInsertOrReplace) {
            // Only the refused characters go: what was typed around them stays in the field.
            std::string& text = d.*field.member;
            // These texts are fragments, so forbidden characters are the only reason to get here
            // and erasing them is enough: a:b? becomes ab. Bytes from 0x80 up are kept, which
            // leaves multi-byte characters whole.
            std::erase_if(text, [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte < 0x80 && BatchRenameCore::isForbiddenFileNameCharacter(byte);
            });
        } else {
            d.*field.member = previous.*field.member;
        }
    }
    return result;
}

bool WorkspaceRuleDraft::containsForbiddenFilenamePunctuation(std::string_view text) {
    for (const unsigned char byte : text) {
        // The forbidden punctuation and controls a field refuses as they are typed are ASCII, and no
        // byte of a multi-byte UTF-8 sequence is; a direction control is refused with the whole name.
        if (byte < 0x80 && BatchRenameCore::isForbiddenFileNameCharacter(byte)) return true;
    }
    return false;
}

// A name can have several problems at once, and the order of the table decides which one is told:
// outer blanks come before a trailing dot. A problem kind without a row would yield no message, so
// a new kind needs one.
std::optional<std::string> WorkspaceRuleDraft::filenameValidationMessage(std::string_view name) {
    using BatchRenameCore::FileNameProblem;
    static constexpr std::pair<FileNameProblem, std::string_view> kMessages[] = {
        {FileNameProblem::empty, kEmptyNameMessage},
        {FileNameProblem::leadingDot, kLeadingDotMessage},
        {FileNameProblem::forbiddenCharacter, illegalFilenameCharactersNotice},
        {FileNameProblem::notUTF8, kUnreadableNameMessage},
        {FileNameProblem::surroundingWhiteSpace, kSurroundingBlankMessage},
        {FileNameProblem::trailingDot, kTrailingDotMessage},
        {FileNameProblem::tooLong, kTooLongMessage},
    };
    const BatchRenameCore::FileNameProblems problems = BatchRenameCore::fileNameProblems(name);
    for (const auto& [problem, message] : kMessages) {
        if (problems.has(problem)) return std::string(message);
    }
    return std::nullopt;
}

// A leading dot is refused just for a whole name; a fragment such as .bak may start with one
// because it can land inside the name.
WorkspaceRuleDraft::AcceptedField WorkspaceRuleDraft::acceptedFilenameField(std::string_view candidate,
                                                                            std::string_view previous,
                                                                            FilenameFieldKind kind) {
    const bool refused = containsForbiddenFilenamePunctuation(candidate) ||
                         (kind == FilenameFieldKind::fullName && !candidate.empty() && candidate.front() == '.');
    if (refused) return {std::string(previous), true};
    return {std::string(candidate), false};
}

std::string WorkspaceRuleDraft::randomSequenceText(std::int64_t length, WorkspaceRandomRule rule,
                                                   std::int64_t ordinal) {
    static constexpr std::string_view kDigits = "0123456789";
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kDigitsAndLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string_view alphabet = rule == WorkspaceRandomRule::digits    ? kDigits
                                      : rule == WorkspaceRandomRule::letters ? kLetters
                                                                             : kDigitsAndLetters;
    constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
    // Lengths outside 1 to 32 are moved to the nearer bound: 0 gives one character, 100 gives 32.
    const std::int64_t count = std::clamp<std::int64_t>(length, 1, 32);
    const std::uint64_t seed = static_cast<std::uint64_t>(std::max<std::int64_t>(ordinal, 0)) + 1;
    std::uint64_t state = seed * kMultiplier + 1;
    std::string text;
    text.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, which this generator relies on. Each character
        // comes from the state left by the one before, so a longer token begins with the shorter
        // one of the same item and rule.
        state = state * kMultiplier + 1;
        text.push_back(alphabet[state % alphabet.size()]);
    }
    return text;
}

} // namespace LQBatchRename
