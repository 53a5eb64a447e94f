#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Views/Workspace/WorkspaceCollectionToolbar.h"

#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QFontMetrics>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace LQBatchRename {

namespace {
constexpr int kIconSize = 16;
constexpr int kIconGap = 6;
constexpr int kTextPixelSize = 14;
constexpr int kPrimaryHeight = 34;
constexpr int kPrimaryPadding = 20;

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QWidget* makeDivider(QWidget* parent) {
    // A 1 × 18 rule with 12 on each side.
    auto* holder = new QWidget(parent);
    holder->setObjectName(qt(workspaceToolbarItemIdentifier(WorkspaceToolbarItem::divider)));
    holder->setFixedSize(25, 18);
    auto* rule = new QWidget(holder);
    rule->setObjectName(QStringLiteral("toolbar-divider-rule"));
    rule->setGeometry(12, 0, 1, 18);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, designQColor("#E6E7E8"));
    rule->setPalette(palette);
    return holder;
}
} // namespace

// MARK: - Buttons

WorkspaceFaceTextButton::WorkspaceFaceTextButton(const QString& title, std::string_view assetName, QWidget* parent)
    : QAbstractButton(parent), m_assetName(qt(assetName)) {
    setText(title);
    setAccessibleName(title);
    setFont(designFont(kTextPixelSize));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize WorkspaceFaceTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {kIconSize + kIconGap + metrics.horizontalAdvance(text()) + 4, 32};
}

void WorkspaceFaceTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& theme = designRuntimeTheme(this).colors;
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRect iconRect(0, (height() - kIconSize) / 2, kIconSize, kIconSize);
    const QPixmap icon = designAssetPixmap(m_assetName.toStdString(), iconRect.size(), devicePixelRatioF());
    if (!icon.isNull()) painter.drawPixmap(iconRect, icon);
    painter.setPen(designQColor(isEnabled() ? theme.ink : theme.inkMuted));
    painter.setFont(font());
    painter.drawText(rect().adjusted(kIconSize + kIconGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(designQColor(theme.accent), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

int WorkspaceTabularCountLabel::digitCellWidth() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

QSize WorkspaceTabularCountLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {digitCellWidth() * static_cast<int>(text().size()), metrics.height()};
}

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

WorkspacePrimaryFaceButton::WorkspacePrimaryFaceButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(designFont(kTextPixelSize, QFont::Medium));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize WorkspacePrimaryFaceButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kPrimaryPadding, kPrimaryHeight};
}

void WorkspacePrimaryFaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& theme = designRuntimeTheme(this).colors;
    if (!isEnabled()) painter.setOpacity(0.45);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, designQColor(theme.accent));
    if (hasFocus()) {
        painter.setPen(QPen(designQColor(theme.accentInk), 2));
        painter.drawPath(shape);
    }
    painter.setPen(designQColor(theme.accentInk));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// MARK: - Toolbar

WorkspaceCollectionToolbar::WorkspaceCollectionToolbar(MainWorkspaceViewModel& viewModel, WorkspaceItemChooser& chooser,
                                                       QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_chooser(chooser) {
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
    row->addSpacing(12);
    row->addStretch(1);

    m_start = new WorkspacePrimaryFaceButton(this);
    m_start->setObjectName(QStringLiteral("toolbar-start-button"));
    m_start->setAccessibleDescription(qt(kWorkspaceStartButtonHint));
    connect(m_start, &QAbstractButton::clicked, this, [this] { m_viewModel.startPrimaryAction(); });
    row->addWidget(m_start, 0, Qt::AlignVCenter);

    m_observation = m_viewModel.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) refresh();
    });
    refresh();
}

WorkspaceCollectionToolbar::~WorkspaceCollectionToolbar() = default;

WorkspaceConfirmationDialog* WorkspaceCollectionToolbar::clearConfirmation() const {
    return m_clearConfirmationPresented ? m_clearConfirmation.data() : nullptr;
}

void WorkspaceCollectionToolbar::refresh() {
    const WorkspaceFeature feature = m_viewModel.selectedFeature();
    const bool busy = m_viewModel.isBusy();
    auto items = workspaceToolbarItems(feature, m_viewModel.showsClearButton());
    if (items != m_items) rebuildGroup(items);
    for (auto* button : m_group->findChildren<QAbstractButton*>()) button->setEnabled(!busy);
    const QString title = qt(primaryActionTitle(feature));
    if (m_start->text() != title) {
        m_start->setText(title);
        m_start->setAccessibleName(title);
        m_start->updateGeometry();
    }
    m_start->setEnabled(workspaceStartButtonEnabled(!m_viewModel.rows().empty(), busy));
}

void WorkspaceCollectionToolbar::rebuildGroup(const std::vector<WorkspaceToolbarItem>& items) {
    while (auto* item = m_groupLayout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of the tree at once, so lookups and the busy refresh no longer see it.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto item : items) {
        if (item == WorkspaceToolbarItem::divider) {
            m_groupLayout->addWidget(makeDivider(m_group), 0, Qt::AlignVCenter);
            continue;
        }
        auto* button = new WorkspaceFaceTextButton(qt(workspaceToolbarItemTitle(item)),
                                                   workspaceToolbarItemAsset(item), m_group);
        button->setObjectName(qt(workspaceToolbarItemIdentifier(item)));
        if (item == WorkspaceToolbarItem::clearList) {
            connect(button, &QAbstractButton::clicked, this, [this] { presentClearConfirmation(); });
        } else {
            const auto choice = *workspaceToolbarItemChoice(item);
            connect(button, &QAbstractButton::clicked, this, [this, choice] { choose(choice); });
        }
        m_groupLayout->addWidget(button, 0, Qt::AlignVCenter);
    }
    m_items = items;
}

void WorkspaceCollectionToolbar::chooseURLs(bool files, bool directories) {
    choose(workspaceAddItemsChoice(files, directories));
}

void WorkspaceCollectionToolbar::importFilesFromFolders() {
    choose(*workspaceToolbarItemChoice(WorkspaceToolbarItem::importFilesFromFolders));
}

void WorkspaceCollectionToolbar::choose(const WorkspaceItemChoice& choice) {
    if (m_viewModel.isBusy()) return;
    QPointer<WorkspaceCollectionToolbar> self(this);
    m_chooser.choose(window(), choice, [self](std::vector<std::string> paths) {
        if (!self) return;
        self->m_viewModel.addURLsWithProgress(std::move(paths));
    });
}

void WorkspaceCollectionToolbar::presentClearConfirmation() {
    if (m_clearConfirmationPresented || m_viewModel.isBusy()) return;
    QPointer<WorkspaceCollectionToolbar> self(this);
    auto* dialog = makeWorkspaceClearListConfirmation(
        [self] {
            if (self) self->m_clearConfirmationPresented = false;
        },
        [self] {
            if (!self) return;
            self->m_clearConfirmationPresented = false;
            self->m_viewModel.clear();
        },
        window());
    m_clearConfirmation = dialog;
    m_clearConfirmationPresented = true;
    dialog->present();
}

// MARK: - Meta bar

WorkspaceCollectionMetaBar::WorkspaceCollectionMetaBar(MainWorkspaceViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
    setObjectName(QStringLiteral("file-collection-meta"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 0);
    row->setSpacing(8);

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
    row->addSpacing(12 - 8);
    row->addStretch(1);

    m_undo = new WorkspaceFaceTextButton(QString(), "WorkspaceUndo", this);
    m_undo->setObjectName(QStringLiteral("file-collection-undo"));
    connect(m_undo, &QAbstractButton::clicked, this, [this] { presentUndoConfirmation(); });
    row->addWidget(m_undo, 0, Qt::AlignVCenter);

    m_observation = m_viewModel.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) refresh();
    });
    refresh();
}

WorkspaceCollectionMetaBar::~WorkspaceCollectionMetaBar() = default;

WorkspaceConfirmationDialog* WorkspaceCollectionMetaBar::undoConfirmation() const {
    return m_undoConfirmationPresented ? m_undoConfirmation.data() : nullptr;
}

void WorkspaceCollectionMetaBar::refresh() {
    const WorkspaceFeature feature = m_viewModel.selectedFeature();
    const auto count = static_cast<std::int64_t>(m_viewModel.rows().size());
    setVisible(count > 0);
    m_kind->setText(qt(countNoun(feature)));
    m_count->setText(QString::fromStdString(workspaceMetaCountText(count)));
    setAccessibleName(QString::fromStdString(workspaceMetaAccessibilityLabel(feature, count)));
    const auto undoTitle = workspaceMetaUndoTitle(feature);
    m_undo->setVisible(undoTitle.has_value());
    if (undoTitle) {
        const QString title = qt(*undoTitle);
        if (m_undo->text() != title) {
            m_undo->setText(title);
            m_undo->setAccessibleName(title);
            m_undo->updateGeometry();
        }
    }
    m_undo->setEnabled(m_viewModel.isUndoEnabled() && !m_viewModel.isBusy());
}

void WorkspaceCollectionMetaBar::presentUndoConfirmation() {
    if (m_undoConfirmationPresented || !m_undo->isEnabled()) return;
    QPointer<WorkspaceCollectionMetaBar> self(this);
    auto* dialog = makeWorkspaceUndoConfirmation(
        m_viewModel.selectedFeature(),
        [self] {
            if (self) self->m_undoConfirmationPresented = false;
        },
        [self] {
            if (!self) return;
            self->m_undoConfirmationPresented = false;
            self->m_viewModel.undo();
        },
        window());
    m_undoConfirmation = dialog;
    m_undoConfirmationPresented = true;
    dialog->present();
}

} // namespace LQBatchRename
