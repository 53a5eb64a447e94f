#pragma once

// The rename features' page of the rule editor: under the five tabs it shows the panel of the
// draft's selected tab ("自定义", "插入", "替换", "删除", "导入") followed by the blocks that apply to
// every name on that tab (conversions, separator swap, numbering, extension). Every control edits
// one field of the view model's rule draft through its binding and keeps no state of its own; the
// fields of the tabs not shown stay in the draft. Main thread only.

#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Workspace/WorkspaceImportFeedback.h"
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

class RuleEditorRows;
class RuleEditorView;

// ---- Rules of the page (no Qt) ----

namespace RenameRuleEditorText {
inline constexpr std::string_view separatorSwapTitle = "根据分割符对调内容";
inline constexpr std::string_view separatorSwapHelp =
    "对分割符前后内容进行对调，如：原文件名“A-B”，输入分割符为“-”，则新文件名会变更为“B-A”";
inline constexpr std::string_view ruleImportSampleHint = "示例图片说明 Excel 首个使用列的每行对应一个待重命名项目";
inline constexpr std::string_view ruleImportSampleIdentifier = "rule-import-file-name-sample";
inline constexpr std::string_view ruleImportFeedbackIdentifier = "rule-import-feedback";
} // namespace RenameRuleEditorText

// The blocks a tab shows after its own panel, top to bottom in this order: conversions, separator
// swap, numbering, extension. Numbering only on the custom and insert tabs; the import tab shows
// none of them.
struct RenameTabBlocks {
    bool conversion = false;
    bool separatorSwap = false;
    bool numbering = false;
    bool extension = false;
    friend bool operator==(const RenameTabBlocks&, const RenameTabBlocks&) = default;
};
RenameTabBlocks renameTabBlocks(WorkspaceRuleTab tab);

// The workbook path the import tab shows: the full path, or the file name while no path is known.
std::string displayedImportedWorkbookPath(const WorkspaceRuleDraft& draft);

// The import tab's identity, "rule-import-<true|false>-<kind|none>": whether a workbook is imported
// and the kind of the last import result. The tab's panel is built again whenever it changes, so no
// state of an earlier panel survives an import.
std::string ruleImportPanelIdentity(const WorkspaceRuleDraft& draft, const std::optional<WorkspaceImportFeedback>& result);

// Whether the import tab shows `result` while no workbook is imported: only the failing kinds
// (empty, blocked, failure); a successful result without a workbook stays hidden.
bool ruleImportShowsResultWithoutWorkbook(const std::optional<WorkspaceImportFeedback>& result);

// What a positional deletion deletes towards: "个字符向右删除" from the start of the name,
// "个字符向左删除" from its end.
std::string_view deleteDirectionText(WorkspaceDeletePosition position);

// ---- The page ----

// What the page reaches outside itself.
struct RenameRuleEditorParts {
    // Starts the import of names from a workbook (the primary button, "替换表格" and a click on the
    // shown path).
    std::function<void()> importNames;
    // Shows the imported workbook in the file manager; never called with an empty path.
    std::function<void(const std::string& path)> revealWorkbook;
    // Whether an import runs: its controls (not the sample help) are disabled meanwhile. The page
    // reads it again on importRunningDidChange().
    std::function<bool()> isImportRunning;
    // Hands the import the notice it shows while its workbook is read.
    std::function<void(QWidget* notice)> attachImportReadingNotice;
    // The editor's pointer and presentation flags (the separator help, the import button's hover,
    // the folded sample); they outlive the import panel's rebuilds. May be null.
    RuleEditorViewFlags* flags = nullptr;
};

// The blocks, each a new widget under `parent` whose controls are bound through `rows`.
// Three dropdown rows: letter case, simplified/traditional script, pinyin.
QWidget* renameConvertRules(const RuleEditorRows& rows, QWidget* parent);
// A divider, the title with its help icon (the bubble shows over the content above while the
// pointer is on the icon) and the separator field ("replace-swap-separator").
QWidget* renameSeparatorSwapRules(const RuleEditorRows& rows, std::function<void(bool)> helpHovered, QWidget* parent);
// The import tab for the draft and the last import result: the sample help, then the primary
// import button (with the banner of a failed import: "rule-import-feedback") while no workbook is
// imported, or the workbook's path, "替换表格" and the banner of any result once one is.
QWidget* renameRuleImportPanel(const RuleEditorRows& rows, const WorkspaceRuleDraft& draft,
                               const std::optional<WorkspaceImportFeedback>& result, const RenameRuleEditorParts& parts);
// A divider, the "扩展名" check box and the mode and text rows (dimmed and disabled while the box
// is clear); empty for the folder rename feature.
QWidget* renameExtensionRules(const RuleEditorRows& rows, QWidget* parent);
// The delete style and, for "删除指定字符", the mode and its content or position rows.
QWidget* renameDeleteRules(const RuleEditorRows& rows, QWidget* parent);

class RenameRuleEditor final : public QWidget {
    Q_OBJECT
public:
    RenameRuleEditor(const RuleEditorRows& rows, RenameRuleEditorParts parts, QWidget* parent = nullptr);
    ~RenameRuleEditor() override;

    // The content of `tab` (shown while it is the draft's selected tab).
    QWidget* page(WorkspaceRuleTab tab) const;
    // The import tab's current panel and the identity it was built for.
    QWidget* importPanel() const { return m_importPanel; }
    const std::string& importPanelIdentity() const { return m_importIdentity; }
    // Call when an import starts or ends.
    void importRunningDidChange();

private:
    QWidget* buildPage(WorkspaceRuleTab tab);
    void addBlocks(QWidget* page, WorkspaceRuleTab tab);
    void showTab(WorkspaceRuleTab tab);
    void refreshImportPanel();

    RuleEditorRows m_rows;
    RenameRuleEditorParts m_parts;
    std::array<QWidget*, 5> m_pages{};
    QWidget* m_importHolder = nullptr;
    QWidget* m_importPanel = nullptr;
    std::string m_importIdentity;
    std::string m_importShownPath;
    std::optional<WorkspaceImportFeedback> m_importShownResult;
};

// Puts the page (with the custom-name warning under it) on the editor's rename section, under the
// rename tabs and the manual-name notice; answers the page (owned by the editor).
RenameRuleEditor* installRenameRuleEditor(RuleEditorView& editor, RenameRuleEditorParts parts);

} // namespace LQBatchRename
