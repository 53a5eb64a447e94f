/*
 * Builds and runs the bar that sets how a batch treats its files and which folder they go to. The
 * constructor lays out a mode field with its menu and a folder picker, and from then on one
 * method, refresh(), writes the state of the models into the widgets. A click never changes the
 * widgets directly: it changes the settings, and the change comes back through the observation to
 * refresh(). The move, resize, show and hide events all end in announceRect(), which tells
 * listeners where the bar is on the screen.
 */
#include "App/Views/Workspace/WorkspaceProcessingControls.h"

#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"

#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace LQBatchRename {

namespace {
// Shared by the mode field, the path button, the picker and the square folder button, so they line
// up in one row. With the 12 px margins above and below, it makes the bar at least 58 px high.
constexpr int kFieldHeight = 34;

QString workspaceProcessingControlsQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The colour comes from the parent's theme and is put in the label's palette once, here, whereas
// the painted controls read the theme each time they draw.
QLabel* makeGroupLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(designFont(13, QFont::Medium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, designQColor(designRuntimeTheme(parent).colors.inkMuted));
    label->setPalette(palette);
    return label;
}

// The mode field: the current mode's title on "#F6F6F8" with a chevron at the right; opens its menu
// below itself with popup() (no nested event loop).
class ModeFieldButton final : public QAbstractButton {
public:
    explicit ModeFieldButton(QWidget* parent) : QAbstractButton(parent) {
        setFont(designFont(13));
        setFixedSize(190, kFieldHeight);
        setCursor(Qt::PointingHandCursor);
        // Focus comes by Tab and not by a click, so the accent outline in paintEvent marks
        // keyboard use.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, designQColor("#F6F6F8"));
        if (hasFocus()) {
            painter.setPen(QPen(designQColor(designRuntimeTheme(this).colors.accent), 1));
            painter.drawPath(shape);
        }
        painter.setPen(designQColor(isEnabled() ? "#5F5F64" : "#ABACAD"));
        painter.setFont(font());
        // The 24 px kept free at the right belong to the chevron: in the 190 px field the text
        // ends at 166 and the chevron spans 174 to 182. The text is not shortened, so a longer
        // title would be cut there.
        painter.drawText(rect().adjusted(10, 0, -24, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        const QPointF tip(width() - 12, height() / 2.0 + 2);
        painter.setPen(QPen(designQColor("#ABACAD"), 1.5));
        painter.drawLine(tip + QPointF(-4, -4), tip);
        painter.drawLine(tip, tip + QPointF(4, -4));
    }
};
} // namespace

// MARK: - Path button

WorkspacePathFaceButton::WorkspacePathFaceButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(designFont(13));
    setFixedSize(180, kFieldHeight);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

// The text, accessible name and tooltip hold the full title; only painting shortens it. A
// placeholder gets an empty tooltip, which also removes the one left by an earlier folder.
void WorkspacePathFaceButton::setPathTitle(const QString& title, bool isPlaceholder) {
    m_placeholder = isPlaceholder;
    setText(title);
    setAccessibleName(title);
    setToolTip(isPlaceholder ? QString() : title);
    // Needed because setText() does nothing for an unchanged text, while the placeholder flag, and
    // with it the colour, may have changed.
    update();
}

// The 20 px are the two 10 px insets paintEvent leaves around the text: a 180 px button has 160 px
// for the title. Change both places together.
QString WorkspacePathFaceButton::elidedTitle() const {
    return QFontMetrics(font()).elidedText(text(), Qt::ElideMiddle, width() - 20);
}

void WorkspacePathFaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the fill and the title fade together.
    if (!isEnabled()) painter.setOpacity(0.5);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, designQColor("#F6F6F8"));
    if (hasFocus()) {
        painter.setPen(QPen(designQColor(designRuntimeTheme(this).colors.accent), 1));
        painter.drawPath(shape);
    }
    painter.setPen(designQColor(m_placeholder ? kWorkbenchFieldPlaceholderHex : "#25262C"));
    painter.setFont(font());
    painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, elidedTitle());
}

// MARK: - Bar

WorkspaceProcessingControls::WorkspaceProcessingControls(WorkspaceWorkbenchState& workbench,
                                                         WorkspaceProcessingSettings& settings,
                                                         WorkspaceItemChooser& chooser, WorkspaceFileManagerRevealing& opener,
                                                         QWidget* parent)
    : QWidget(parent), m_workbench(workbench), m_settings(settings), m_chooser(chooser), m_opener(opener) {
    setObjectName(QStringLiteral("file-processing-controls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(24);

    auto* modeGroup = new QWidget(this);
    modeGroup->setObjectName(QStringLiteral("processing-mode-group"));
    auto* modeRow = new QHBoxLayout(modeGroup);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(12);
    modeRow->addWidget(makeGroupLabel(QStringLiteral("文件处理方式"), modeGroup));
    m_mode = new ModeFieldButton(modeGroup);
    m_mode->setObjectName(QStringLiteral("processing-mode-dropdown"));
    m_menu = new QMenu(m_mode);
    m_menu->setObjectName(QStringLiteral("processing-mode-menu"));
    m_menu->setFixedWidth(190);
    // Each entry carries its mode as an int in the action's data; refresh() compares that value to
    // find the entry to check.
    for (const auto mode : kWorkspaceProcessingModes) {
        auto* action = m_menu->addAction(workspaceProcessingControlsQt(workspaceProcessingModeLabel(mode)));
        action->setCheckable(true);
        action->setData(static_cast<int>(mode));
        connect(action, &QAction::triggered, this, [this, mode] {
            // A choice made while a batch started is dropped: the running plan keeps its mode.
            if (m_workbench.isBusy() || m_settings.processingMode() == mode) return;
            m_settings.setProcessingMode(mode);
        });
    }
    connect(m_mode, &QAbstractButton::clicked, this, [this] {
        if (m_menu->isVisible()) return;
        // Below the field, or above it where the window ends first: the menu stays inside the window.
        const QPoint below = m_mode->mapToGlobal(QPoint(0, m_mode->height()));
        // The menu has not been laid out before its first popup, so its size hint is used instead
        // of its height. Example: a field with its top at 666 ends at 700; a 120 px menu would
        // reach 820, so in a window ending at 800 it opens at 546, directly above the field.
        const int menuHeight = m_menu->sizeHint().height();
        const QWidget* window = m_mode->window();
        const int windowBottom = window->mapToGlobal(QPoint(0, window->height())).y();
        m_menu->popup(below.y() + menuHeight <= windowBottom ? below
                                                             : m_mode->mapToGlobal(QPoint(0, -menuHeight)));
    });
    modeRow->addWidget(m_mode);
    row->addWidget(modeGroup, 0, Qt::AlignVCenter);

    m_destination = new QWidget(this);
    m_destination->setObjectName(QStringLiteral("processing-destination-group"));
    auto* destinationRow = new QHBoxLayout(m_destination);
    destinationRow->setContentsMargins(0, 0, 0, 0);
    destinationRow->setSpacing(12);
    destinationRow->addWidget(makeGroupLabel(QStringLiteral("目标文件夹"), m_destination));
    m_picker = new QWidget(m_destination);
    m_picker->setObjectName(QStringLiteral("processing-destination-picker"));
    // The width is the sum of the parts: 180 for the path button, 8 of spacing and 34 for the
    // folder button. A change to one of them has to be made here too.
    m_picker->setFixedSize(222, kFieldHeight);
    auto* pickerRow = new QHBoxLayout(m_picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(8);
    m_path = new WorkspacePathFaceButton(m_picker);
    m_path->setObjectName(QStringLiteral("processing-destination-path-button"));
    connect(m_path, &QAbstractButton::clicked, this, [this] { chooseProcessingDestination(); });
    pickerRow->addWidget(m_path, 0, Qt::AlignVCenter);
    auto* folder = new QToolButton(m_picker);
    folder->setObjectName(QStringLiteral("processing-destination-folder-button"));
    folder->setAccessibleName(QStringLiteral("打开目标文件夹位置"));
    folder->setToolTip(QStringLiteral("打开目标文件夹位置"));
    folder->setAutoRaise(true);
    folder->setFixedSize(kFieldHeight, kFieldHeight);
    folder->setIcon(QIcon(designSymbolPixmap("folder", QSize(16, 16), designQColor("#5F5F64"), devicePixelRatioF())));
    folder->setCursor(Qt::PointingHandCursor);
    connect(folder, &QAbstractButton::clicked, this, [this] { revealProcessingDestination(); });
    m_folder = folder;
    pickerRow->addWidget(m_folder, 0, Qt::AlignVCenter);
    pickerRow->addStretch(1);
    destinationRow->addWidget(m_picker);
    row->addWidget(m_destination, 0, Qt::AlignVCenter);
    row->addStretch(1);

    using Property = WorkspacePublishedProperty;
    // Only didChange leads to a refresh, because refresh() reads the current values from the
    // models and not from the change it is told about.
    m_observation = m_workbench.observe({Property::selectedFeature, Property::rows, Property::processingMode,
                                         Property::processingDestinationPath, Property::isBusy},
                                        [this](const WorkspacePropertyChange& change) {
                                            if (change.phase == WorkspaceChangePhase::didChange) refresh();
                                        });
    // Sets the first title, folder and visibility without waiting for a change.
    refresh();
}

WorkspaceProcessingControls::~WorkspaceProcessingControls() = default;

// Rewrites every control from the current state, whichever property changed, so it may be called
// at any time and as often as needed. Showing or hiding the bar here also leads to announceRect()
// through the show and hide events.
void WorkspaceProcessingControls::refresh() {
    const bool busy = m_workbench.isBusy();
    setVisible(workspaceShowsProcessingControls(m_workbench.selectedFeature(), !m_workbench.rows().empty()));
    const FileProcessingModeV1 mode = m_settings.processingMode();
    const QString modeTitle = workspaceProcessingControlsQt(workspaceProcessingModeLabel(mode));
    if (m_mode->text() != modeTitle) {
        m_mode->setText(modeTitle);
        m_mode->setAccessibleName(modeTitle);
        m_mode->update();
    }
    // The actions form no exclusive group, so each one is set, which also takes the check off the
    // former mode. The blocker keeps this from sending the actions' own change signals.
    for (auto* action : m_menu->actions()) {
        const QSignalBlocker blocker(action);
        action->setChecked(action->data().toInt() == static_cast<int>(mode));
    }
    m_mode->setEnabled(!busy);
    // Disabling the field does not close a menu that is already open.
    if (busy) m_menu->hide();

    m_destination->setVisible(mode != FileProcessingModeV1::inPlace);
    // Disabling the picker disables both buttons inside it.
    m_picker->setEnabled(!busy);
    const std::string& path = m_settings.processingDestinationPath();
    m_path->setPathTitle(QString::fromStdString(workspaceProcessingDestinationTitle(path)), path.empty());
    // During a batch this cannot enable the button, since Qt keeps a child disabled while its
    // parent is. Otherwise an empty path leaves the path button usable to choose a folder, but
    // gives this one nothing to open.
    m_folder->setEnabled(!path.empty());
}

// Returns before an answer exists; the folder is stored later by the callback. An empty answer
// leaves the stored folder as it was.
void WorkspaceProcessingControls::chooseProcessingDestination() {
    if (m_workbench.isBusy()) return;
    QPointer<WorkspaceProcessingControls> self(this);
    m_chooser.choose(window(), workspaceProcessingDestinationChoice(), [self](std::vector<std::string> paths) {
        // The panel's answer arrives later: the bar may be gone or a batch may have started since.
        if (!self || paths.empty() || self->m_workbench.isBusy()) return;
        // The mode may have been switched while the panel was open, and working in place uses no
        // folder.
        if (self->m_settings.processingMode() == FileProcessingModeV1::inPlace) return;
        self->m_settings.applyProcessingDestinationDirectory(paths.front());
    });
}

// The path is passed on unchecked. The folder button keeps to non-empty paths by being disabled
// without one; another caller has to see to that itself.
void WorkspaceProcessingControls::revealProcessingDestination() {
    m_opener.openFolder(m_settings.processingDestinationPath());
}

QRect WorkspaceProcessingControls::globalBarRect() const {
    return isVisible() ? QRect(mapToGlobal(QPoint(0, 0)), size()) : QRect();
}

// Emits only when the rectangle differs from the last one announced, so events that arrive
// together with the same result give one signal. While the bar is hidden, moves and resizes
// compare empty with empty and stay silent.
void WorkspaceProcessingControls::announceRect() {
    const QRect rect = globalBarRect();
    if (rect == m_announcedRect) return;
    // Stored before the signal, so a listener that causes another move or resize event is compared
    // with the new rectangle.
    m_announcedRect = rect;
    Q_EMIT globalBarRectChanged(rect);
}

void WorkspaceProcessingControls::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    announceRect();
}

void WorkspaceProcessingControls::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    announceRect();
}

void WorkspaceProcessingControls::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    announceRect();
}

// The bar already counts as invisible when hide() delivers this event, so the rectangle announced
// is the empty one.
void WorkspaceProcessingControls::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    announceRect();
}

void WorkspaceProcessingControls::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto& theme = designRuntimeTheme(this).colors;
    painter.fillRect(rect(), designQColor(theme.surface));
    // The lines lie inside the bar, on its first and last pixel rows, over the surface colour.
    painter.fillRect(QRect(0, 0, width(), 1), designQColor(theme.line));
    painter.fillRect(QRect(0, height() - 1, width(), 1), designQColor(theme.line));
}

} // namespace LQBatchRename
