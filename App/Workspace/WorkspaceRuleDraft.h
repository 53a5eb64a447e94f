#pragma once

#include "App/Workspace/WorkspaceRuleOptions.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// One row of an imported name list.
struct WorkspaceImportedRuleName {
    std::int64_t sourceRow = 0;         // the worksheet row, as the importer numbers it
    std::string value;                  // the name read from the row
    std::optional<std::string> issue{}; // why the row cannot be used; absent for a usable row

    // Usable: no issue and a non-empty name.
    bool isValid() const { return !issue.has_value() && !value.empty(); }

    friend bool operator==(const WorkspaceImportedRuleName&, const WorkspaceImportedRuleName&) = default;
};

// The rows of one imported name list, read-only and shared by every copy: a draft is copied at each
// edit and each announcement of it, and the sheet's rows (up to 10,000 of them) are not. A new
// import puts a new list in place whole; two copies of one list compare equal without reading it.
class WorkspaceImportedRuleNames {
public:
    using value_type = WorkspaceImportedRuleName;
    using const_iterator = std::vector<WorkspaceImportedRuleName>::const_iterator;
    using iterator = const_iterator;

    WorkspaceImportedRuleNames() = default;
    WorkspaceImportedRuleNames(std::vector<WorkspaceImportedRuleName> rows) // NOLINT(google-explicit-constructor)
        : m_rows(rows.empty() ? nullptr
                              : std::make_shared<const std::vector<WorkspaceImportedRuleName>>(std::move(rows))) {}
    WorkspaceImportedRuleNames(std::initializer_list<WorkspaceImportedRuleName> rows)
        : WorkspaceImportedRuleNames(std::vector<WorkspaceImportedRuleName>(rows)) {}

    const std::vector<WorkspaceImportedRuleName>& rows() const { return m_rows ? *m_rows : none(); }
    const_iterator begin() const { return rows().begin(); }
    const_iterator end() const { return rows().end(); }
    std::size_t size() const { return rows().size(); }
    bool empty() const { return rows().empty(); }
    const WorkspaceImportedRuleName& operator[](std::size_t index) const { return rows()[index]; }
    const WorkspaceImportedRuleName& front() const { return rows().front(); }
    const WorkspaceImportedRuleName& back() const { return rows().back(); }
    void clear() { m_rows.reset(); }
    // Whether both hold the very same list (a copy of the other, or both empty).
    bool sharesRowsWith(const WorkspaceImportedRuleNames& other) const { return m_rows == other.m_rows; }

    friend bool operator==(const WorkspaceImportedRuleNames& a, const WorkspaceImportedRuleNames& b) {
        return a.sharesRowsWith(b) || a.rows() == b.rows();
    }

private:
    static const std::vector<WorkspaceImportedRuleName>& none();
    std::shared_ptr<const std::vector<WorkspaceImportedRuleName>> m_rows;
};

// The complete editable state of the rename-rule workbench of one rename feature. A plain value:
// it states rules and answers questions about them; it renames nothing and reads no files.
struct WorkspaceRuleDraft {
    // How strictly a typed text is screened: a whole base name, or part of a name.
    enum class FilenameFieldKind : std::uint8_t { fullName, fragment };

    struct ScreenedDraft;
    struct AcceptedField {
        std::string value;
        bool showNotice = false;
        friend bool operator==(const AcceptedField&, const AcceptedField&) = default;
    };

    WorkspaceRuleTab selectedTab = WorkspaceRuleTab::custom;
    std::string customName{};
    std::string insertText{};
    WorkspaceRulePosition insertPosition = WorkspaceRulePosition::beginning;
    std::int64_t insertPositionOffset = 0;
    std::string replaceSource{};
    std::string replaceReplacement{};
    std::string deleteText{};
    WorkspaceDeleteStyle deleteStyle = WorkspaceDeleteStyle::latinLetters;
    WorkspaceDeleteMode deleteMode = WorkspaceDeleteMode::content;
    WorkspaceDeletePosition deletePosition = WorkspaceDeletePosition::beginning;
    std::int64_t deleteOffset = 0;
    std::int64_t deleteLength = 1;
    std::string swapSeparator{};
    bool sequenceEnabled = true;
    bool sequenceOnly = false;
    WorkspaceSequenceMode sequenceMode = WorkspaceSequenceMode::number;
    WorkspaceSequencePosition sequencePosition = WorkspaceSequencePosition::beginning;
    std::int64_t sequenceOffset = 0;
    std::int64_t sequenceStart = 1;
    std::int64_t sequenceWidth = 1;
    std::int64_t sequenceStep = 1;
    BatchRenameCore::RuleDateSource sequenceDateSource = BatchRenameCore::RuleDateSource::creation;
    BatchRenameCore::WindowsDateFormat sequenceDateFormat = BatchRenameCore::WindowsDateFormat::dashedDate;
    WorkspaceRandomRule sequenceRandomRule = WorkspaceRandomRule::digits;
    std::int64_t sequenceRandomLength = 1;
    WorkspaceSimplifiedTraditionalMode simplifiedTraditionalMode = WorkspaceSimplifiedTraditionalMode::none;
    WorkspacePinyinMode pinyinMode = WorkspacePinyinMode::none;
    WorkspaceChineseMode chineseMode = WorkspaceChineseMode::none; // stored and remembered; the pipeline ignores it
    WorkspaceWordCase wordCase = WorkspaceWordCase::none;
    bool appliesToExtension = false;
    WorkspaceExtensionEditMode extensionEditMode = WorkspaceExtensionEditMode::custom;
    std::string extensionCustomName{};
    std::string extensionFind{};
    std::string extensionReplacement{};
    std::string importedFileName{};
    std::string importedFilePath{};
    std::string importedSheetName{};
    // The usable imported rows and the refused ones, each in worksheet order. Together they are one
    // row per listed item from the first imported row on: a refused row keeps its item's place.
    WorkspaceImportedRuleNames importedNames{};
    WorkspaceImportedRuleNames importIssues{};
    bool importExceededRowLimit = false;

    friend bool operator==(const WorkspaceRuleDraft&, const WorkspaceRuleDraft&) = default;

    // Whether the draft can drive a preview.
    bool isValid() const;
    // The listed items the imported rows name, refused rows included (the items past them keep
    // their names).
    std::size_t importedPlaceCount() const;
    // The usable imported name of the item at `place` (counted from 0); nothing where the import
    // refused that item's row or past the imported rows: the item keeps its name.
    const WorkspaceImportedRuleName* importedNameAt(std::size_t place) const;
    // Whether the import refused the row of the item at `place`.
    bool importRefusedPlace(std::size_t place) const { return place < importedPlaceCount() && !importedNameAt(place); }
    // The problem with `customName` on the custom tab; none elsewhere.
    std::optional<std::string> validationMessage() const;
    bool hasEffectiveExtensionEdit() const;
    // The custom or insert tab with the sequence enabled.
    bool appliesSequence() const;
    BatchRenameCore::ChineseConversion chineseConversionValue() const;

    // The pipeline with the sequence token of the first item.
    BatchRenameCore::RenameRulePipeline makePipeline() const;
    // The pipeline of the item at `itemIndex` (counted from 0). No value when the item's sequence
    // value leaves the 64-bit range (a huge start or step): the caller refuses that preview.
    std::optional<BatchRenameCore::RenameRulePipeline> makePipeline(std::int64_t itemIndex) const;
    // The token rule of the item at `itemIndex`; no value on 64-bit overflow, as above.
    std::optional<BatchRenameCore::SequenceRule> sequenceRule(std::int64_t itemIndex) const;

    // The draft with every unacceptable typed text put right against `previous`, and whether any was:
    // the insert and replace texts lose only their forbidden characters, the other texts go back to
    // their previous value.
    ScreenedDraft replacingIllegalFilenameFields(const WorkspaceRuleDraft& previous) const;

    // Any scalar below 32, DEL, or one of < > : " / \ | ? *.
    static bool containsForbiddenFilenamePunctuation(std::string_view text);
    // The first problem of a name given as a whole file name, in a fixed order; none when usable.
    static std::optional<std::string> filenameValidationMessage(std::string_view name);
    // A candidate with a forbidden character, or a full name starting with ".", is refused:
    // (previous, true). Anything else, empty text included: (candidate, false).
    static AcceptedField acceptedFilenameField(std::string_view candidate, std::string_view previous,
                                               FilenameFieldKind kind);
    // Reproducible random token: the same length, rule and ordinal always give the same text.
    static std::string randomSequenceText(std::int64_t length, WorkspaceRandomRule rule, std::int64_t ordinal);

    static constexpr std::string_view illegalFilenameCharactersNotice = "文件名不能包含下列任意字符：\n\\/|\"*:?<>";
};

struct WorkspaceRuleDraft::ScreenedDraft {
    WorkspaceRuleDraft draft;
    bool rejected = false;
};

} // namespace LQBatchRename
