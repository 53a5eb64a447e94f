/*
 * Two strips over the task list: a row of add, clear and start buttons, and a line with the kind,
 * the count and an undo button. Both hold references to the workbench and its parts, register
 * observers in their constructors and then re-read the current state in refresh(), so no change
 * payload is stored. Chosen paths go through the chooser to the import part. Clearing and undoing
 * first pass a confirmation sheet, whose callbacks drop a "presented" flag before the part is
 * called. Callbacks that may outlive a strip hold it through a QPointer.
 */
#include "App/Views/Workspace/WorkspaceCollectionToolbar.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"

#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceInlineActionButton.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspacePrimaryButton.h"
#include "App/Views/WorkspaceStatusAndControls/WorkspaceToolbarTextButton.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace LQBatchRename {

namespace {
// The length is passed on because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QWidget* makeDivider(QWidget* parent) {
    // A 1 × 18 rule with 12 on each side.
    auto* holder = new QWidget(parent);
    holder->setObjectName(qt(workspaceToolbarItemIdentifier(WorkspaceToolbarItem::divider)));
    // The width is 12 + 1 + 12 = 25, which is why the rule below starts at x = 12.
    holder->setFixedSize(25, 18);
    auto* rule = new QWidget(holder);
    rule->setObjectName(QStringLiteral("toolbar-divider-rule"));
    rule->setGeometry(12, 0, 1, 18);
    // A plain child QWidget does not paint its Window colour by itself; without this the rule
    // would not show.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, designQColor("#E6E7E8"));
    rule->setPalette(palette);
    return holder;
}
} // namespace

// MARK: - Count label

int WorkspaceTabularCountLabel::digitCellWidth() const {
    // Measured from the current font on each call, so a font change needs no cache to be reset.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

// With a widest digit of 9 px, "120" asks for 27 px and so does "111"; empty text asks for no
// width.
QSize WorkspaceTabularCountLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {digitCellWidth() * static_cast<int>(text().size()), metrics.height()};
}

// Replaces QLabel's own painting, so the label's alignment, margins and rich text have no effect
// here. Each character is centred in its own cell: with 9 px cells the third one starts at x = 18.
// Cells are measured from digits alone, so text with wider characters would not fit them.
void WorkspaceTabularCountLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const int cell = digitCellWidth();
    const QString digits = text();
    for (qsizetype index = 0; index < digits.size(); ++index) {
        painter.drawText(QRect(static_cast<int>(index) * cell, 0, cell, height()), Qt::AlignCenter,
                         QString(digits[index]));
    }
}

// MARK: - Toolbar

WorkspaceCollectionToolbar::WorkspaceCollectionToolbar(WorkspaceWorkbenchState& workbench,
                                                       WorkspaceWorkbenchCommands& commands, WorkspaceImportPart& imports,
                                                       WorkspaceListPart& list, WorkspaceItemChooser& chooser,
                                                       QWidget* parent)
    : QWidget(parent), m_workbench(workbench), m_commands(commands), m_imports(imports), m_list(list),
      m_chooser(chooser) {
    setObjectName(QStringLiteral("file-collection-toolbar"));
    setFixedHeight(kHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(0);
    m_group = new QWidget(this);
    m_group->setObjectName(QStringLiteral("toolbar-button-group"));
    m_groupLayout = new QHBoxLayout(m_group);
    m_groupLayout->setContentsMargins(0, 0, 0, 0);
    m_groupLayout->setSpacing(0);
    row->addWidget(m_group, 0, Qt::AlignVCenter);
    // The fixed 12 keeps a gap even when the window is narrow; the stretch after it pushes the
    // start button to the right edge.
    row->addSpacing(12);
    row->addStretch(1);

    // Created without a title; refresh() at the end of the constructor sets it from the selected
    // feature.
    m_start = new WorkspacePrimaryButton(QString(), designRuntimeTheme(this).colors, /*fillsWidth=*/false,
                                         [this] { m_commands.startPrimaryAction(); }, this);
    m_start->setObjectName(QStringLiteral("toolbar-start-button"));
    m_start->setAccessibleDescription(qt(kWorkspaceStartButtonHint));
    row->addWidget(m_start, 0, Qt::AlignVCenter);

    // The buttons follow the feature, whether the list has rows, and the busy state.
    m_observation = m_workbench.observe(
        {WorkspacePublishedProperty::selectedFeature, WorkspacePublishedProperty::rows, WorkspacePublishedProperty::isBusy},
        [this](const WorkspacePropertyChange& change) {
            // refresh() reads the workbench itself and not the change, so the other phases are
            // skipped.
            if (change.phase == WorkspaceChangePhase::didChange) refresh();
        });
    // Fills in the title, the button group and the enabled states without waiting for a first
    // change. It uses m_group and m_start, so it has to come after both are created.
    refresh();
}

WorkspaceCollectionToolbar::~WorkspaceCollectionToolbar() = default;

// A new parent can bring a different theme environment, so reparenting counts as a theme change
// too. m_start is null until the constructor has made it, and events before that are passed over.
void WorkspaceCollectionToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The theme environment above announces a new theme through the palette it sets.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && m_start) applyTheme();
}

// The group's buttons are looked up by class because rebuildGroup() replaces them and no list of
// them is kept. Dividers are not of that class and keep their fixed colour.
void WorkspaceCollectionToolbar::applyTheme() {
    const DesignTheme& theme = designRuntimeTheme(this).colors;
    m_start->setTheme(theme);
    for (auto* button : m_group->findChildren<WorkspaceToolbarTextButton*>()) button->setTheme(theme);
}

// The flag is tested as well as the pointer because the sheet object lives on for a moment after
// its answer; once the flag has dropped, the answered sheet is no longer handed out.
WorkspaceConfirmationDialog* WorkspaceCollectionToolbar::clearConfirmation() const {
    return m_clearConfirmationPresented ? m_clearConfirmation.data() : nullptr;
}

void WorkspaceCollectionToolbar::refresh() {
    const WorkspaceFeature feature = m_workbench.selectedFeature();
    const bool busy = m_workbench.isBusy();
    const bool hasRows = !m_workbench.rows().empty();
    auto items = workspaceToolbarItems(feature, hasRows);
    // Going from 3 rows to 4 leaves hasRows unchanged, so the buttons stay as they are instead of
    // being recreated. A rebuild has to come before the loop below, or new buttons would miss the
    // busy state.
    if (items != m_items) rebuildGroup(items);
    for (auto* button : m_group->findChildren<QAbstractButton*>()) button->setEnabled(!busy);
    const QString title = qt(primaryActionTitle(feature));
    if (m_start->text() != title) {
        m_start->setText(title);
        m_start->setAccessibleName(title);
        // The new title changes the space the button wants, so the layout is told to ask again.
        m_start->updateGeometry();
    }
    m_start->setEnabled(workspaceStartButtonEnabled(hasRows, busy));
}

void WorkspaceCollectionToolbar::rebuildGroup(const std::vector<WorkspaceToolbarItem>& items) {
    // takeAt() hands the layout item over to the caller and returns null once the layout is empty,
    // which ends the loop. The item does not own its widget, so the two are released separately.
    while (auto* item = m_groupLayout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of the tree at once, so lookups and the busy refresh no longer see it.
            widget->hide();
            widget->setParent(nullptr);
            // Deletion waits for the event loop, so a button whose own click led to this rebuild
            // still exists when its handler returns.
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto item : items) {
        if (item == WorkspaceToolbarItem::divider) {
            m_groupLayout->addWidget(makeDivider(m_group), 0, Qt::AlignVCenter);
            continue;
        }
        std::function<void()> action;
        if (item == WorkspaceToolbarItem::clearList) {
            action = [this] { presentClearConfirmation(); };
        } else {
            // The choice is copied into the closure, so it does not depend on the item list. The
            // optional is dereferenced unchecked: an item that is neither the divider nor
            // clearList must have a choice.
            action = [this, choice = *workspaceToolbarItemChoice(item)] { choose(choice); };
        }
        const QString title = qt(workspaceToolbarItemTitle(item));
        auto* button = new WorkspaceToolbarTextButton(title, std::nullopt, std::string(workspaceToolbarItemAsset(item)),
                                                      designRuntimeTheme(this).colors, std::move(action), m_group);
        button->setObjectName(qt(workspaceToolbarItemIdentifier(item)));
        button->setAccessibleName(title);
        m_groupLayout->addWidget(button, 0, Qt::AlignVCenter);
    }
    // Stored last, so the next refresh() compares against what the group really shows.
    m_items = items;
}

void WorkspaceCollectionToolbar::chooseURLs(bool files, bool directories) {
    choose(workspaceAddItemsChoice(files, directories));
}

// Takes the choice from the toolbar item, so this call opens the same panel as the button, whether
// or not that button is in the group at the moment.
void WorkspaceCollectionToolbar::importFilesFromFolders() {
    choose(*workspaceToolbarItemChoice(WorkspaceToolbarItem::importFilesFromFolders));
}

// The busy test is repeated here because the public methods get here without passing a disabled
// button. The QPointer covers a panel that answers after the toolbar has been deleted; the paths
// are then dropped.
void WorkspaceCollectionToolbar::choose(const WorkspaceItemChoice& choice) {
    if (m_workbench.isBusy()) return;
    QPointer<WorkspaceCollectionToolbar> self(this);
    m_chooser.choose(window(), choice, [self](std::vector<std::string> paths) {
        if (!self) return;
        self->m_imports.addURLsWithProgress(std::move(paths));
    });
}

void WorkspaceCollectionToolbar::presentClearConfirmation() {
    // The flag keeps a second sheet from opening while one still waits for its answer or its
    // action.
    if (m_clearConfirmationPresented || m_workbench.isBusy()) return;
    QPointer<WorkspaceCollectionToolbar> self(this);
    // The cancel callback comes first and the confirm callback second. Both have the same type, so
    // swapping them would compile and clear the list on cancel.
    auto* dialog = makeWorkspaceClearListConfirmation(
        [self] {
            if (self) self->m_clearConfirmationPresented = false;
        },
        [self] {
            if (!self) return;
            // Dropped before the clear, so whatever reacts to the emptied list already sees no
            // confirmation presented.
            self->m_clearConfirmationPresented = false;
            self->m_list.clear();
        },
        window());
    // The sheet deletes itself after its answer; the QPointer member then becomes null by itself.
    m_clearConfirmation = dialog;
    m_clearConfirmationPresented = true;
    dialog->present();
}

// MARK: - Meta bar

WorkspaceCollectionMetaBar::WorkspaceCollectionMetaBar(WorkspaceWorkbenchState& workbench, WorkspaceUndoPart& undo,
                                                       WorkspaceCreationPart& creation, QWidget* parent)
    : QWidget(parent), m_workbench(workbench), m_undoPart(undo), m_creation(creation) {
    setObjectName(QStringLiteral("file-collection-meta"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 0);
    row->setSpacing(8);

    // Children inherit these colours, and the count label paints with WindowText. Setting the
    // palette can reach changeEvent() while m_undo is still null, hence the check there.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, designQColor("#25262C"));
    palette.setColor(QPalette::ButtonText, designQColor("#25262C"));
    setPalette(palette);

    m_kind = new QLabel(this);
    m_kind->setObjectName(QStringLiteral("file-collection-meta-kind"));
    m_kind->setFont(designFont(16, QFont::Bold));
    m_count = new WorkspaceTabularCountLabel(this);
    m_count->setObjectName(QStringLiteral("file-collection-meta-count"));
    m_count->setFont(designFont(16, QFont::Bold));
    row->addWidget(m_kind, 0, Qt::AlignBaseline);
    row->addWidget(m_count, 0, Qt::AlignBaseline);
    // Adds 4 to the row's spacing of 8, for a gap of at least 12 after the count.
    row->addSpacing(12 - 8);
    row->addStretch(1);

    m_undo = new WorkspaceInlineActionButton(QString(), {std::nullopt, std::string("WorkspaceUndo")},
                                             designRuntimeTheme(this).colors, this);
    m_undo->setObjectName(QStringLiteral("file-collection-undo"));
    connect(m_undo, &QAbstractButton::clicked, this, [this] { presentUndoConfirmation(); });
    row->addWidget(m_undo, 0, Qt::AlignVCenter);

    using Property = WorkspacePublishedProperty;
    // Shared by the workbench and undo observers. The creation part gets its own below, which lets
    // through changes of the kind alone.
    const auto refreshAfter = [this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) refresh();
    };
    m_workbenchObservation =
        m_workbench.observe({Property::selectedFeature, Property::rows, Property::isBusy}, refreshAfter);
    m_undoObservation = m_undoPart.observe(refreshAfter);
    m_creationObservation = m_creation.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange && change.property == Property::creationKind) refresh();
    });
    refresh();
}

WorkspaceCollectionMetaBar::~WorkspaceCollectionMetaBar() = default;

void WorkspaceCollectionMetaBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && m_undo) {
        m_undo->setTheme(designRuntimeTheme(this).colors);
    }
}

WorkspaceConfirmationDialog* WorkspaceCollectionMetaBar::undoConfirmation() const {
    return m_undoConfirmationPresented ? m_undoConfirmation.data() : nullptr;
}

// The texts are updated even while the bar is hidden at a count of 0, so nothing is stale when
// rows return. A feature without an undo title hides the button and leaves its old title in place.
void WorkspaceCollectionMetaBar::refresh() {
    const WorkspaceFeature feature = m_workbench.selectedFeature();
    const auto count = static_cast<std::int64_t>(m_workbench.rows().size());
    setVisible(count > 0);
    const CreationOutputKindV1 creationKind = m_creation.creationKind();
    m_kind->setText(qt(workspaceMetaNoun(feature, creationKind)));
    m_count->setText(QString::fromStdString(workspaceMetaCountText(count)));
    setAccessibleName(QString::fromStdString(workspaceMetaAccessibilityLabel(feature, creationKind, count)));
    const auto undoTitle = workspaceMetaUndoTitle(feature);
    m_undo->setVisible(undoTitle.has_value());
    if (undoTitle) {
        m_undo->setTitle(qt(*undoTitle));
    }
    // An available undo is still held back while the workbench is busy.
    m_undo->setEnabled(m_undoPart.isUndoEnabled() && !m_workbench.isBusy());
}

void WorkspaceCollectionMetaBar::presentUndoConfirmation() {
    // The button's enabled state already combines the undo part's answer with the busy state, as
    // set in refresh().
    if (m_undoConfirmationPresented || !m_undo->isEnabled()) return;
    QPointer<WorkspaceCollectionMetaBar> self(this);
    // The feature is read once, here, so the sheet's wording stays the same if the selection
    // changes while it is open. As with the clear sheet, cancel comes before confirm.
    auto* dialog = makeWorkspaceUndoConfirmation(
        m_workbench.selectedFeature(),
        [self] {
            if (self) self->m_undoConfirmationPresented = false;
        },
        [self] {
            if (!self) return;
            // Reset before undo(), so the refreshes that the undo sets off find no confirmation
            // presented.
            self->m_undoConfirmationPresented = false;
            self->m_undoPart.undo();
        },
        window());
    m_undoConfirmation = dialog;
    m_undoConfirmationPresented = true;
    dialog->present();
}

} // namespace LQBatchRename
