#pragma once

// The workbench's right-hand rule editor: a panel 335 wide holding the header bar (title and reset
// button) and a stack with one page per kind of feature, switched by the open feature. A page is
// a fixed top part (a section's tab row and notices, not scrolled) over a scrolling editor area
// (20 points from the panel's sides, 20 below the content). The sections that fill the pages
// register themselves with registerSection(); until then a page is empty. The editor takes the
// workbench's rule-editing side (WorkspaceRuleEditing: its state, the drafts and the creation,
// extraction and preview parts), not the whole view model; every control reads and writes it
// through bindings() and holds no workspace state. While the workbench is busy (an import, a preview or a batch runs) the header's reset
// button and every page are disabled, which also closes any open menu: editing then would rebuild
// or rebind the rows being processed.

#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "DesignSystem/Core/DesignTheme.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QAbstractButton;
class QLabel;
class QStackedWidget;

class QTimer;

namespace LQBatchRename {

class WorkspaceRuleEditing;

// The page of the editor that serves a feature.
enum class RuleEditorSection : std::uint8_t { rename, attributes, extraction, creation };
RuleEditorSection ruleEditorSection(WorkspaceFeature feature);

class RuleEditorView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 335;
    static constexpr int headerWidth = 294;
    static constexpr int headerHeight = 40;

    RuleEditorView(WorkspaceRuleEditing& viewModel, DesignTheme theme, QWidget* parent = nullptr);
    ~RuleEditorView() override;

    WorkspaceRuleEditing& viewModel() const { return m_viewModel; }
    const DesignTheme& theme() const { return m_theme; }
    const RuleEditorPalette& editorPalette() const { return m_palette; }
    RuleEditorViewFlags& flags() { return m_flags; }
    const RuleEditorViewFlags& flags() const { return m_flags; }
    RuleEditorBindingHub& bindings() const { return *m_bindings; }

    // Puts `content` in the scrolling area of the page of `section`, `top` (when given) above it and
    // `footer` (when given) below it, outside the scrolling (always in view, the scroll left where
    // it is), then shows every binding's value. The editor takes them over; whatever was registered
    // for the page before is replaced and deleted.
    void registerSection(RuleEditorSection section, QWidget* content, QWidget* top = nullptr, QWidget* footer = nullptr);
    // What is registered for `section`, or nullptr.
    QWidget* sectionContent(RuleEditorSection section) const;
    QWidget* sectionTop(RuleEditorSection section) const;
    // The page of the open feature.
    RuleEditorSection currentSection() const;

    QWidget* header() const { return m_header; }
    QAbstractButton* resetButton() const { return m_resetButton; }
    QStackedWidget* contentStack() const { return m_stack; }
    // Editing is refused because the workbench is busy.
    bool isEditingLocked() const { return m_editingLocked; }

private:
    void buildHeader();
    void refreshFromViewModel();
    // The shown page unlocked a few of its pieces at a time; the rest waits for a later turn.
    void unlockShownPage();
    void unlockSomePieces();
    void releaseStillLocked();
    void finishUnlocking();

    WorkspaceRuleEditing& m_viewModel;
    DesignTheme m_theme;
    RuleEditorPalette m_palette;
    RuleEditorViewFlags m_flags;
    RuleEditorBindingHub* m_bindings = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QAbstractButton* m_resetButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    std::array<QWidget*, 4> m_pages{};    // the page of each section: top part over the scroll area
    std::array<QWidget*, 4> m_scrolled{}; // the widget inside each page's scroll area
    std::array<QWidget*, 4> m_contents{};
    std::array<QWidget*, 4> m_tops{};
    std::array<QWidget*, 4> m_footers{};
    bool m_editingLocked = false;
    // The pieces of the shown page still disabled after the lock ended, in the page's order.
    std::vector<QPointer<QWidget>> m_stillLocked;
    QTimer* m_unlockLater = nullptr;
    WorkspaceObservationToken m_token;
};

} // namespace LQBatchRename
