#include "App/Views/Workspace/MainWorkspaceView.h"

#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/Workspace/FileCollectionView.h"
#include "App/Views/Workspace/WorkspaceEnterToRenameMonitor.h"
#include "App/Views/Workspace/WorkspaceExternalFileDrop.h"

#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Views/Workspace/WorkspaceNavigationView.h"
#include "App/Views/Workspace/WorkspaceTextEditingKeyMonitor.h"
#include "App/Views/Workspace/WorkspaceTextSelectionDismissalMonitor.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "App/Workspace/WorkspaceWorkbenchHelpers.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/WorkbenchKeyboardFocus.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace LQBatchRename {

namespace {

// Qt's raster painter cuts a blended fill taller than about a hundred lines into pieces for the
// shared thread pool, wakes a thread per piece and waits for them all: the main thread stands still
// until the last piece is drawn. A few threads, up to half the cores, draw the pieces side by side
// (with one, the whole fill is drawn by a thread the main thread waits for, and a window-wide repaint
// took twice its own time); more would each need a core to come free on a busy machine, and every
// wake is a system call on the main thread. Kept started, they are not made again in the first
// paint after a quiet spell (the pool lets an idle thread go after 30 s: a long batch or undo that
// ends). Nothing else in the program uses that pool.
void keepPaintThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    pool->setExpiryTimeout(-1);
}

// The surface under a face, its corners rounded (leading ones only for the workspace panel); the
// mask clips what the face's children draw as well.
class RoundedSurface final : public QWidget {
public:
    RoundedSurface(bool roundsTrailingCorners, QWidget* parent)
        : QWidget(parent), m_roundsTrailingCorners(roundsTrailingCorners) {}

    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { setMask(QRegion(outline().toFillPolygon().toPolygon())); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline(), m_color);
    }

private:
    QPainterPath outline() const {
        const double radius = MainWorkspaceView::kPanelCornerRadius;
        const QRectF box(rect());
        QPainterPath path;
        if (m_roundsTrailingCorners) {
            path.addRoundedRect(box, radius, radius);
            return path;
        }
        path.moveTo(box.right() + 1, box.top());
        path.lineTo(box.left() + radius, box.top());
        path.arcTo(QRectF(box.left(), box.top(), 2 * radius, 2 * radius), 90, 90);
        path.lineTo(box.left(), box.bottom() + 1 - radius);
        path.arcTo(QRectF(box.left(), box.bottom() + 1 - 2 * radius, 2 * radius, 2 * radius), 180, 90);
        path.lineTo(box.right() + 1, box.bottom() + 1);
        path.closeSubpath();
        return path;
    }

    bool m_roundsTrailingCorners;
    QColor m_color;
};

class HairlineDivider final : public QWidget {
public:
    explicit HairlineDivider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("workbench-divider"));
        setAccessibleName(QStringLiteral("workbench-divider"));
        setFixedWidth(MainWorkspaceView::kDividerWidth);
    }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

QWidget* placeholder(const QString& name, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    return widget;
}

} // namespace

// A clear cover over the whole workbench that takes every pointer event while interaction is
// blocked, so nothing underneath is clicked, hovered or scrolled.
class MainWorkspaceView::InputBlocker final : public QWidget {
public:
    explicit InputBlocker(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("workspace-input-blocker"));
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setAcceptDrops(false);
    }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::ToolTip:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

MainWorkspaceView::MainWorkspaceView(MainWorkspaceViewWorkbench workbench, WorkspaceItemChooser& chooser,
                                     MainWorkspaceViewOptions options, MainWorkspacePanelMakers makers,
                                     QWidget* parent)
    : QWidget(parent),
      m_workbench(workbench),
      m_chooser(chooser),
      m_options(std::move(options)),
      m_theme(designRuntimeTheme(this).colors) {
    keepPaintThreads();
    setFont(designFont(kBaseFontPixelSize));
    setAcceptDrops(true);
    buildFaces(std::move(makers));

    m_blocker = new InputBlocker(this);
    m_blocker->setVisible(m_options.isInteractionBlocked);
    m_enterMonitor = std::make_unique<WorkspaceEnterToRenameMonitor>(*this, m_workbench.state, m_workbench.commands,
                                                                     m_options.pressEnterToRename,
                                                                     m_options.isInteractionBlocked);
    m_selectionDismissal = std::make_unique<WorkspaceTextSelectionDismissalMonitor>();
    // The control with the keyboard focus shows it, in the theme's accent.
    m_focusRing = WorkbenchFocusRing::install(*this, designQColor(m_theme.accent), designQColor(m_theme.accentInk));
    WorkspaceTextEditingKeyMonitor::installIfNeeded();

    // A request already pending when the view appears is not presented; only a new one is.
    if (const auto& request = m_workbench.authorization.sourceMutationAuthorizationRequest()) m_lastRequestID = request->id;
    m_observation = m_workbench.state.observe(
        {WorkspacePublishedProperty::isHomeVisible, WorkspacePublishedProperty::sourceMutationAuthorizationRequest},
        [this](const WorkspacePropertyChange& change) { handleChange(change); });
    refreshFace();
}

MainWorkspaceView::~MainWorkspaceView() {
    m_observation.reset();
    if (m_presentedRequestID) dismissAuthorizationPanel();
}

void MainWorkspaceView::buildFaces(MainWorkspacePanelMakers makers) {
    m_makers = std::move(makers);
    m_faces = new QStackedLayout(this);
    m_faces->setContentsMargins(0, 0, 0, 0);

    auto* homeSurface = new RoundedSurface(true, this);
    homeSurface->setObjectName(QStringLiteral("workspace-home-surface"));
    auto* homeColumn = new QVBoxLayout(homeSurface);
    homeColumn->setContentsMargins(0, 0, 0, 0);
    m_home = new WorkspaceHomeView(m_workbench.commands, m_theme, WorkspaceHomeView::kDefaultTileSize,
                                   WorkspaceHomeView::kDefaultGridSpacing, homeSurface);
    homeColumn->addWidget(m_home);
    m_faces->addWidget(homeSurface);

    m_workspace = new QWidget(this);
    m_workspace->setObjectName(QStringLiteral("workspace-face"));
    auto* row = new QHBoxLayout(m_workspace);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new WorkspaceNavigationView(m_workbench.state, m_workbench.commands, m_theme, m_options.productName, m_workspace);
    m_sidebar->setFixedWidth(kSidebarWidth);
    row->addWidget(m_sidebar);

    auto* panel = new RoundedSurface(false, m_workspace);
    panel->setObjectName(QStringLiteral("workspace-panel"));
    m_panel = panel;
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(0, 0, 0, 0);
    panelRow->setSpacing(0);
    m_taskListArea = m_makers.taskListArea ? m_makers.taskListArea(panel, m_theme)
                                           : placeholder(QStringLiteral("file-collection-view"), panel);
    m_taskListArea->setMinimumWidth(kTaskListMinimumWidth);
    m_taskListArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    panelRow->addWidget(m_taskListArea, 1);
    m_divider = new HairlineDivider(panel);
    panelRow->addWidget(m_divider);
    m_ruleEditor = m_makers.ruleEditor ? m_makers.ruleEditor(panel, m_theme)
                                       : placeholder(QStringLiteral("rule-editor-slot"), panel);
    m_ruleEditor->setFixedWidth(kRuleEditorWidth);
    panelRow->addWidget(m_ruleEditor);
    row->addWidget(panel, 1);
    m_faces->addWidget(m_workspace);

    refreshTheme();
}

bool MainWorkspaceView::isHomeFaceShown() const { return m_faces->currentIndex() == 0; }

void MainWorkspaceView::setPressEnterToRename(bool enabled) {
    m_options.pressEnterToRename = enabled;
    m_enterMonitor->setEnabled(enabled);
}

void MainWorkspaceView::setInteractionBlocked(bool blocked) {
    if (m_options.isInteractionBlocked == blocked) return;
    m_options.isInteractionBlocked = blocked;
    m_enterMonitor->setBlocked(blocked);
    m_blocker->setVisible(blocked);
    if (blocked) {
        m_blocker->setGeometry(rect());
        m_blocker->raise();
    }
    refreshAccessibility();
}

void MainWorkspaceView::refreshFace() {
    const bool home = m_workbench.state.isHomeVisible();
    m_faces->setCurrentIndex(home ? 0 : 1);
    m_blocker->raise();
    refreshAccessibility();
}

void MainWorkspaceView::refreshAccessibility() {
    const bool home = isHomeFaceShown();
    setObjectName(home ? QStringLiteral("workspace-home") : QStringLiteral("main-workspace-direction-a"));
    // Hidden from assistive technology while blocked: no name, and the cover answers for the view.
    setAccessibleName(m_options.isInteractionBlocked
                          ? QString()
                          : m_options.productName + (home ? QStringLiteral("首页") : QStringLiteral("工作区")));
}

void MainWorkspaceView::refreshTheme() {
    m_theme = designRuntimeTheme(this).colors;
    static_cast<RoundedSurface*>(m_faces->widget(0))->setColor(designQColor(m_theme.surface));
    static_cast<RoundedSurface*>(m_panel)->setColor(designQColor(m_theme.surface));
    static_cast<HairlineDivider*>(m_divider)->setColor(designQColor(m_theme.line));
    m_home->setTheme(m_theme);
    m_sidebar->setTheme(m_theme);
    if (m_makers.setTaskListAreaTheme) m_makers.setTaskListAreaTheme(m_taskListArea, m_theme);
    if (m_makers.setRuleEditorTheme) m_makers.setRuleEditorTheme(m_ruleEditor, m_theme);
    if (m_focusRing) m_focusRing->setColor(designQColor(m_theme.accent), designQColor(m_theme.accentInk));
    update();
}

void MainWorkspaceView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The theme environment above announces a new theme through the palette it sets.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && m_faces &&
        designRuntimeTheme(this).colors != m_theme) {
        refreshTheme();
    }
}

void MainWorkspaceView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), designQColor(m_theme.canvas));
}

void MainWorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_blocker->setGeometry(rect());
}

void MainWorkspaceView::handleChange(const WorkspacePropertyChange& change) {
    if (change.phase != WorkspaceChangePhase::didChange) return;
    switch (change.property) {
    case WorkspacePublishedProperty::isHomeVisible: refreshFace(); break;
    case WorkspacePublishedProperty::sourceMutationAuthorizationRequest: {
        const auto& request = m_workbench.authorization.sourceMutationAuthorizationRequest();
        const auto id = request ? std::optional(request->id) : std::nullopt;
        if (id == m_lastRequestID) return;
        m_lastRequestID = id;
        if (!id) {
            // Answered or withdrawn elsewhere: a panel still up asks about nothing.
            if (m_presentedRequestID) dismissAuthorizationPanel();
            return;
        }
        // After the change has been published to every observer.
        QTimer::singleShot(0, this, [this] { presentSourceMutationAuthorizationPanel(); });
        break;
    }
    default: break;
    }
}

bool MainWorkspaceView::isCurrentRequest(const BatchRenameCore::UUID& id) const {
    const auto& request = m_workbench.authorization.sourceMutationAuthorizationRequest();
    return request && request->id == id && m_presentedRequestID == id;
}

void MainWorkspaceView::dismissAuthorizationPanel() {
    m_presentedRequestID.reset();
    if (m_alert) {
        QMessageBox* alert = m_alert;
        m_alert = nullptr;
        alert->disconnect(this);
        alert->close();
    } else {
        m_chooser.closePanel();
    }
}

void MainWorkspaceView::presentSourceMutationAuthorizationPanel() {
    const auto& request = m_workbench.authorization.sourceMutationAuthorizationRequest();
    if (!request || m_presentedRequestID == request->id) return;
    if (m_presentedRequestID) dismissAuthorizationPanel();
    setCursor(Qt::ArrowCursor);
    const auto texts = prompt(*request);
    const auto id = request->id;
    m_presentedRequestID = id;

    if (texts.form == WorkspaceSourceMutationAuthorizationPrompt::Form::alert) {
        auto* alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("workspace-source-authorization-alert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->setIcon(QMessageBox::Information);
        alert->setWindowTitle(QString::fromStdString(texts.title));
        alert->setText(QString::fromStdString(texts.title));
        alert->setInformativeText(QString::fromStdString(texts.message));
        // One role for all three keeps them in the order given.
        std::vector<QAbstractButton*> buttons;
        for (const auto& title : texts.buttons) {
            buttons.push_back(alert->addButton(QString::fromStdString(title), QMessageBox::ActionRole));
        }
        if (buttons.size() == 3) {
            alert->setDefaultButton(static_cast<QPushButton*>(buttons[0]));
            alert->setEscapeButton(buttons[2]);
        }
        connect(alert, &QMessageBox::finished, this, [this, alert, buttons, id](int) {
            if (!isCurrentRequest(id)) return;
            m_presentedRequestID.reset();
            m_alert = nullptr;
            QAbstractButton* clicked = alert->clickedButton();
            if (buttons.size() == 3 && clicked == buttons[0]) {
                m_workbench.authorization.chooseSeparateSourceMutationDirectories();
            } else if (buttons.size() == 3 && clicked == buttons[1]) {
                m_workbench.authorization.choosePersonalDirectoryAuthorization();
            } else {
                m_workbench.authorization.cancelSourceMutationAuthorization();
            }
        });
        m_alert = alert;
        alert->open();
        return;
    }

    QPointer<MainWorkspaceView> guard(this);
    m_chooser.chooseFolderToGrant(
        window(), WorkspaceFolderGrantChoice{texts.prompt, texts.message, texts.directoryPath},
        [guard, id](std::string path) {
            if (!guard || !guard->isCurrentRequest(id)) return;
            guard->m_presentedRequestID.reset();
            guard->m_workbench.authorization.applySourceMutationAuthorization(path);
        },
        [guard, id] {
            if (!guard || !guard->isCurrentRequest(id)) return;
            guard->m_presentedRequestID.reset();
            guard->m_workbench.authorization.cancelSourceMutationAuthorization();
        });
}

WorkspaceDropSite MainWorkspaceView::dropSite() const {
    return {m_workbench.state, m_workbench.commands, m_workbench.imports};
}

// Drops over the sidebar, the home screen and the rule editor land here; the task-list area takes
// its own. A refused offer is never highlighted; one that is counted is still taken on drop so
// that the filtered-import notice can count it.
void MainWorkspaceView::dragEnterEvent(QDragEnterEvent* event) {
    const auto verdict = WorkspaceExternalFileDrop::classify(FileCollectionView::dragOffer(*event->mimeData()), m_workbench.state);
    if (verdict == WorkspaceDropVerdict::refuseSilently) {
        event->ignore();
        return;
    }
    WorkspaceExternalFileDrop::setTargeted(dropSite(), verdict == WorkspaceDropVerdict::accept);
    event->acceptProposedAction();
}

void MainWorkspaceView::dragMoveEvent(QDragMoveEvent* event) {
    const auto verdict = WorkspaceExternalFileDrop::classify(FileCollectionView::dragOffer(*event->mimeData()), m_workbench.state);
    if (verdict == WorkspaceDropVerdict::refuseSilently) {
        WorkspaceExternalFileDrop::setTargeted(dropSite(), false);
        event->ignore();
        return;
    }
    WorkspaceExternalFileDrop::setTargeted(dropSite(), verdict == WorkspaceDropVerdict::accept);
    event->acceptProposedAction();
}

void MainWorkspaceView::dragLeaveEvent(QDragLeaveEvent* event) {
    WorkspaceExternalFileDrop::setTargeted(dropSite(), false);
    event->accept();
}

void MainWorkspaceView::dropEvent(QDropEvent* event) {
    if (WorkspaceExternalFileDrop::receive(FileCollectionView::dragOffer(*event->mimeData()), dropSite())) {
        event->acceptProposedAction();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

MainWorkspaceViewWorkbench mainWorkspaceViewWorkbench(MainWorkspaceViewModel& viewModel) {
    return {viewModel, viewModel, viewModel, viewModel.imports()};
}

FileCollectionWorkbench fileCollectionWorkbench(MainWorkspaceViewModel& viewModel) {
    return {viewModel,           viewModel,        viewModel,           viewModel.imports(),  viewModel.list(),
            viewModel.preview(), viewModel.notices(), viewModel.undoHistory(), viewModel.creation(), viewModel.extraction()};
}

MainWorkspacePanelMakers mainWorkspacePanelMakers(MainWorkspaceViewModel& viewModel, MainExecutor& executor,
                                                  WorkspaceItemChooser& chooser, WorkspaceFileManagerRevealing& opener,
                                                  RuleEditorEnvironment ruleEditor) {
    MainWorkspacePanelMakers makers;
    makers.taskListArea = [&viewModel, &executor, &chooser, &opener](QWidget* parent, const DesignTheme&) -> QWidget* {
        return new FileCollectionView(fileCollectionWorkbench(viewModel), executor, chooser, opener, parent);
    };
    // The area reads the theme in force itself; it only needs repainting.
    makers.setTaskListAreaTheme = [](QWidget* built, const DesignTheme&) { built->update(); };
    // The one file manager of the workbench, which outlives the makers: held without ownership.
    if (!ruleEditor.fileManager) {
        ruleEditor.fileManager = std::shared_ptr<WorkspaceFileManagerRevealing>(std::shared_ptr<void>(), &opener);
    }
    makers.ruleEditor = [&viewModel, ruleEditor](QWidget* parent, const DesignTheme& theme) -> QWidget* {
        return makeWorkbenchRuleEditor(viewModel, theme, ruleEditor, parent);
    };
    // The editor paints with its own palette: a new theme only repaints it.
    makers.setRuleEditorTheme = [](QWidget* built, const DesignTheme&) { built->update(); };
    return makers;
}

} // namespace LQBatchRename
