#include "App/Views/RuleEditorView/RuleEditorView.h"

#include "App/Views/RuleEditorView/RuleEditorDimming.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstddef>
#include <utility>

namespace LQBatchRename {

namespace {

constexpr double kLockedOpacity = 0.52;
// How long one turn may spend enabling the pieces of a page after a lock.
constexpr qint64 kUnlockMillisecondsPerTurn = 6;

std::size_t pageIndex(RuleEditorSection section) { return static_cast<std::size_t>(section); }

QString hexName(DesignColor color) { return designQColor(color).name(QColor::HexRgb); }

// Tracks the pointer over one widget into a flag of the editor.
class HoverFlagFilter final : public QObject {
public:
    HoverFlagFilter(bool& flag, QObject* parent) : QObject(parent), m_flag(flag) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter) m_flag = true;
        if (event->type() == QEvent::Leave) m_flag = false;
        return QObject::eventFilter(watched, event);
    }

private:
    bool& m_flag;
};


} // namespace

RuleEditorSection ruleEditorSection(WorkspaceFeature feature) {
    switch (feature) {
    case WorkspaceFeature::fileRename:
    case WorkspaceFeature::folderRename:
        return RuleEditorSection::rename;
    case WorkspaceFeature::fileAttributes:
    case WorkspaceFeature::folderAttributes:
        return RuleEditorSection::attributes;
    case WorkspaceFeature::fileExtraction:
    case WorkspaceFeature::folderExtraction:
        return RuleEditorSection::extraction;
    case WorkspaceFeature::createFolders:
    case WorkspaceFeature::createFiles:
        return RuleEditorSection::creation;
    }
    return RuleEditorSection::rename;
}

RuleEditorView::RuleEditorView(WorkspaceRuleEditing& viewModel, DesignTheme theme, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_theme(theme),
      m_palette(RuleEditorPalette::forMode(designRuntimeTheme(parent).mode)) {
    setObjectName(QStringLiteral("rule-editor"));
    setAccessibleName(QStringLiteral("工作台"));
    setFixedWidth(panelWidth);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, designQColor(m_theme.surface));
    setPalette(surface);
    setAutoFillBackground(true);

    m_bindings = new RuleEditorBindingHub(m_viewModel, this);
    m_unlockLater = new QTimer(this);
    m_unlockLater->setSingleShot(true);
    m_unlockLater->setInterval(0);
    connect(m_unlockLater, &QTimer::timeout, this, [this] { unlockSomePieces(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addSpacing(20);
    column->addWidget(m_header, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    m_stack = new QStackedWidget(this);
    for (std::size_t index = 0; index < m_pages.size(); ++index) {
        auto* page = new QWidget(m_stack);
        auto* parts = new QVBoxLayout(page);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(0);
        auto* scroll = new QScrollArea(page);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        auto* scrolled = new QWidget(scroll);
        auto* rows = new QVBoxLayout(scrolled);
        rows->setContentsMargins(20, 0, 20, 20);
        rows->setSpacing(0);
        rows->addStretch(1);
        scroll->setWidget(scrolled);
        scroll->viewport()->setAutoFillBackground(false);
        scrolled->setAutoFillBackground(false);
        parts->addWidget(scroll, 1);
        m_pages[index] = page;
        m_scrolled[index] = scrolled;
        m_stack->addWidget(page);
    }
    m_scrolled[pageIndex(RuleEditorSection::attributes)]->setObjectName(QStringLiteral("attribute-editor"));
    m_scrolled[pageIndex(RuleEditorSection::extraction)]->setObjectName(QStringLiteral("extraction-editor"));
    column->addWidget(m_stack, 1);

    // The page follows the feature; the lock follows the busy state.
    m_token = m_viewModel.observe({WorkspacePublishedProperty::selectedFeature, WorkspacePublishedProperty::isBusy},
                                  [this](const WorkspacePropertyChange& change) {
                                      if (change.phase == WorkspaceChangePhase::didChange) refreshFromViewModel();
                                  });
    refreshFromViewModel();
}

RuleEditorView::~RuleEditorView() {
    // The header's hover tracking writes into the flags, which go before the child widgets do.
    delete m_header;
}

void RuleEditorView::buildHeader() {
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("rule-editor-header"));
    m_header->setFixedSize(headerWidth, headerHeight);
    m_header->setAttribute(Qt::WA_StyledBackground, true);
    m_header->setStyleSheet(QStringLiteral("#rule-editor-header { background: %1; border-radius: 6px; }")
                                .arg(hexName(m_palette.headerFill)));

    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(20, 0, 10, 0);
    row->setSpacing(0);

    m_title = new QLabel(QStringLiteral("工作台"), m_header);
    m_title->setFont(designFont(14, QFont::Bold));
    QPalette ink = m_title->palette();
    ink.setColor(QPalette::WindowText, designQColor(m_palette.titleInk));
    m_title->setPalette(ink);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);

    auto* reset = new QPushButton(QStringLiteral("重置设置"), m_header);
    reset->setAccessibleName(QStringLiteral("重置设置"));
    reset->setToolTip(QStringLiteral("重置设置"));
    reset->setFixedSize(66, 22);
    reset->setFont(designFont(12));
    reset->setFocusPolicy(Qt::NoFocus);
    reset->setCursor(Qt::PointingHandCursor);
    reset->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 4px;"
                                        " background: transparent; padding: 0; }"
                                        " QPushButton:hover:enabled { background: %3; }")
                             .arg(hexName(m_palette.resetInk), hexName(m_palette.resetBorder),
                                  designAppearanceQColor(this, "#ECEDEF", DesignColorUse::fill).name()));
    reset->installEventFilter(new HoverFlagFilter(m_flags.isResetHovered, reset));
    connect(reset, &QPushButton::clicked, this, [this] { m_viewModel.resetWorkbench(); });
    row->addWidget(reset, 0, Qt::AlignVCenter);
    m_resetButton = reset;
}

void RuleEditorView::registerSection(RuleEditorSection section, QWidget* content, QWidget* top, QWidget* footer) {
    const std::size_t index = pageIndex(section);
    auto* rows = static_cast<QVBoxLayout*>(m_scrolled[index]->layout());
    auto* parts = static_cast<QVBoxLayout*>(m_pages[index]->layout());
    for (QWidget* previous : {m_contents[index], m_tops[index], m_footers[index]}) {
        if (!previous) continue;
        previous->hide();
        previous->deleteLater(); // it may be the sender of the signal that asked for the change
        previous->setParent(nullptr);
    }
    m_contents[index] = content;
    m_tops[index] = top;
    m_footers[index] = footer;
    if (content) rows->insertWidget(0, content);
    if (top) parts->insertWidget(0, top);
    if (footer) parts->addWidget(footer);
    m_bindings->refreshAll();
}

QWidget* RuleEditorView::sectionContent(RuleEditorSection section) const { return m_contents[pageIndex(section)]; }

QWidget* RuleEditorView::sectionTop(RuleEditorSection section) const { return m_tops[pageIndex(section)]; }

RuleEditorSection RuleEditorView::currentSection() const {
    return static_cast<RuleEditorSection>(m_stack->currentIndex());
}

void RuleEditorView::refreshFromViewModel() {
    const int page = static_cast<int>(pageIndex(ruleEditorSection(m_viewModel.selectedFeature())));
    const bool locked = m_viewModel.isBusy();
    if (m_stack->currentIndex() != page) {
        // The page left ends its unlock first. A page follows the lock when it is shown: a hidden
        // one keeps what it had.
        if (!m_stillLocked.empty()) {
            releaseStillLocked();
            finishUnlocking();
        }
        m_pages[static_cast<std::size_t>(page)]->setEnabled(!m_editingLocked);
        m_stack->setCurrentIndex(page);
    }

    // Every control of the shown page and the reset button follow the lock; disabling a page also
    // closes the menus its dropdowns have open. Only the shown page changes: each control of a page
    // hears of the change and repaints, which at a few hundred controls per page is a long task.
    if (locked == m_editingLocked) return;
    m_editingLocked = locked;
    if (!locked) {
        unlockShownPage();
        return;
    }
    // Locked again before the last unlock ended: its pieces left follow the page from now on.
    m_stack->currentWidget()->setEnabled(false);
    releaseStillLocked();
    m_resetButton->setEnabled(false);
    m_resetButton->setCursor(Qt::ArrowCursor);
    m_flags.isResetHovered = false;
    setRuleEditorDimmed(m_stack, true, kLockedOpacity);
    setRuleEditorDimmed(m_resetButton, true, kLockedOpacity);
}

// The page's pieces (its top, the parts of its content, its footer) are held disabled on their own
// while the page itself is enabled, then enabled in order within a few milliseconds a turn: a page's
// controls each hear that they are enabled again, which for a whole page is a long task. A piece
// disabled on its own before stays as it is. The page stays veiled until its last piece is enabled.
void RuleEditorView::unlockShownPage() {
    const auto index = static_cast<std::size_t>(m_stack->currentIndex());
    const auto holdBack = [this](QWidget* piece) {
        if (!piece || piece->isWindow() || piece->testAttribute(Qt::WA_ForceDisabled)) return;
        piece->setEnabled(false); // the page is disabled: this only marks it
        m_stillLocked.emplace_back(piece);
    };
    holdBack(m_tops[index]);
    if (QWidget* content = m_contents[index]) {
        for (QWidget* part : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) holdBack(part);
    }
    holdBack(m_footers[index]);
    m_pages[index]->setEnabled(true);
    unlockSomePieces();
}

void RuleEditorView::unlockSomePieces() {
    QElapsedTimer spent;
    spent.start();
    bool first = true;
    // A piece leaves the list before it is enabled: what it sets off may lock the editor again,
    // which releases the pieces left.
    while (!m_editingLocked && !m_stillLocked.empty() && (first || spent.elapsed() < kUnlockMillisecondsPerTurn)) {
        first = false;
        const QPointer<QWidget> piece = m_stillLocked.front();
        m_stillLocked.erase(m_stillLocked.begin());
        if (piece) piece->setEnabled(true);
    }
    if (m_editingLocked) return;
    if (m_stillLocked.empty()) {
        finishUnlocking();
        return;
    }
    m_unlockLater->start();
}

// The pieces not unlocked yet follow their page again, at once: on a lock this only clears their
// marks (the page is disabled); on a page switch it ends the unlock in one go.
void RuleEditorView::releaseStillLocked() {
    m_unlockLater->stop();
    for (const auto& piece : std::exchange(m_stillLocked, {})) {
        if (piece) piece->setEnabled(true);
    }
}

void RuleEditorView::finishUnlocking() {
    m_resetButton->setEnabled(true);
    m_resetButton->setCursor(Qt::PointingHandCursor);
    setRuleEditorDimmed(m_stack, false, kLockedOpacity);
    setRuleEditorDimmed(m_resetButton, false, kLockedOpacity);
}

} // namespace LQBatchRename
