/*
 * Builds the content of the main window: a column of top bar, optional recovery notice, scrollable
 * workspace and bottom bar. The state lives in the view models; observers call the refresh
 * methods, which compare that state with the widgets on show and build or drop what differs. The
 * gear and the return-home control only change a view model, and the visible result comes back
 * through its observer. The settings panel lies over the column as a separate layer, and the close
 * question is a dialog. A change of theme mode replaces the workspace view and the leading part of
 * the top bar.
 */
#include "App/Shared/Host/LQBatchRenameMainContent.h"

#include "App/Settings/AppSettingsViewModel.h"
#include "App/Shared/Composition/LQBatchRenameCloseConfirmationState.h"
#include "App/Shared/Host/WorkspaceTitleSlogan.h"
#include "App/Views/Settings/AppSettingsView.h"
#include "App/Views/Workspace/RelaunchRecoveryNoticeView.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceNavigationView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "DesignSystem/Core/ReferenceWindowFrame.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/DesktopSurface.h"
#include "DesignSystem/Views/ReferenceWindowFrameInstaller.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Resources/Localization/AppLocalization.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateStateReadable.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityServiceImageLoader.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityShellBarControls.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace LQBatchRename {
namespace {

constexpr const char* kBarBackgroundHex = "#F5F5F6";
constexpr const char* kInkHex = "#5F5F64";
// The top bar's leading room: before the brand on the home screen, before the return-home control
// in the workbench (the sidebar's width).
constexpr int kHomeLeadingSpace = 92;
constexpr int kBrandLeadingPadding = 10;
constexpr int kWorkbenchLeadingSpace = 180;
constexpr int kTopBarTrailingPadding = 14;
constexpr int kTopBarTrailingSpacing = 10;
constexpr int kSettingsButtonSize = 32;
constexpr int kSettingsSymbolSize = 20;
constexpr int kAvatarFrameSize = 34;
constexpr int kBottomBarPadding = 8;
constexpr int kBottomBarSpacing = 18;
constexpr int kBottomBarMinimumGap = 12;
constexpr double kSettingsDimmingOpacity = 0.5;

QString localized(std::string_view key) { return QString::fromStdString(AppLocalization::text(key)); }

// The cast drops any fraction, so 800.9 would become 800.
QSize lqBatchRenameMainContentToQSize(WindowSize size) { return {static_cast<int>(size.width), static_cast<int>(size.height)}; }

// A bar filled with the utility bars' grey.
// A bar of the main window: its own light grey in the light theme, the theme's canvas in the others,
// following the theme in force (announced through the palette the theme environment sets).
class ThemedBar final : public QWidget {
public:
    // The automatic fill paints the palette's Window colour, so setting that one role is enough to
    // colour the bar and no paint handler is needed.
    explicit ThemedBar(QWidget* parent) : QWidget(parent) {
        setAutoFillBackground(true);
        refresh();
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // refresh() sets the palette, which raises PaletteChange again. Comparing the Window
        // colour with the wanted one ends that loop after one round. A new parent refreshes
        // without the comparison, because the theme is looked up for the widget at its place in
        // the tree.
        if (event->type() == QEvent::ParentChange ||
            (event->type() == QEvent::PaletteChange && palette().color(QPalette::Window) != background())) {
            refresh();
        }
    }

private:
    QColor background() const {
        const DesignRuntimeTheme& theme = designRuntimeTheme(this);
        return theme.mode == DesignTokens::ColorMode::light ? designQColor(kBarBackgroundHex)
                                                            : designQColor(theme.colors.canvas);
    }
    void refresh() {
        // Starts from the current palette so that the other colour roles are kept.
        QPalette shade = palette();
        shade.setColor(QPalette::Window, background());
        setPalette(shade);
    }
};

QWidget* makeBar(const char* objectName, QWidget* parent) {
    auto* bar = new ThemedBar(parent);
    bar->setObjectName(QString::fromLatin1(objectName));
    bar->setFixedHeight(LQBatchRenameMainContent::kBarHeight);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return bar;
}

// The gear in a 32 × 32 frame whose whole rectangle takes clicks.
class SettingsGearButton final : public QAbstractButton {
public:
    explicit SettingsGearButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("lqbatchrename-settings-button"));
        setAccessibleName(localized("设置"));
        setToolTip(localized("设置"));
        setFixedSize(kSettingsButtonSize, kSettingsButtonSize);
        setCursor(Qt::PointingHandCursor);
        // Only the Tab key gives the gear the focus; a click leaves it where it was, for example
        // in a text field.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override { return {kSettingsButtonSize, kSettingsButtonSize}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres the symbol: (32 - 20) / 2 leaves 6 on each side. Dividing by 2.0 keeps a half
        // pixel if the sizes ever differ by an odd number.
        const QRectF symbol((width() - kSettingsSymbolSize) / 2.0, (height() - kSettingsSymbolSize) / 2.0,
                            kSettingsSymbolSize, kSettingsSymbolSize);
        paintDesignSymbol(painter, symbol, "gearshape", designQColor(kInkHex));
    }
};

// The settings panel's layer: black at half opacity over the whole content, the card centred.
// Presses on the dimmed area go no further.
class SettingsOverlay final : public QWidget {
public:
    explicit SettingsOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("lqbatchrename-settings-overlay"));
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor dim(Qt::black);
        dim.setAlphaF(static_cast<float>(kSettingsDimmingOpacity));
        painter.fillRect(rect(), dim);
    }
    // An event handler that does nothing leaves the event accepted. QWidget's own handlers would
    // ignore it, and Qt would then offer it to the parent behind the layer.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}
};

// The other applications the bottom bar's strip recommends. None are named in this edition: the
// strip then shows what the client service offers, which is nothing with the built-in service.
const std::vector<Utility::UtilityClientAdInfo>& formalApplicationRecommendations() {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<Utility::UtilityClientAdInfo> recommendations;
    return recommendations;
}

// Clears a layout, dropping its widgets once control returns to the event loop (one of them may be
// the button whose click is being handled).
void clearLayout(QLayout& layout) {
    // takeAt hands over the item, and deleting an item does not delete its widget, so both are
    // dealt with. The widget is hidden at once because it would otherwise stay on screen beside
    // its replacement until the event loop deletes it. Spacers have no widget and end with their
    // item.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// The workspace is held as a reference, so a null pointer has to throw here in the initialiser
// list, before the body checks the other required inputs.
LQBatchRenameMainContent::LQBatchRenameMainContent(LQBatchRenameMainContentInputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)),
      m_workspace(m_inputs.workspace != nullptr ? *m_inputs.workspace
                                                : throw std::invalid_argument("main content needs a workspace")) {
    if (!m_inputs.settings || !m_inputs.closeConfirmation || !m_inputs.mainExecutor || !m_inputs.chooser ||
        !m_inputs.fileManager) {
        throw std::invalid_argument("main content needs its view models, executor and desktop ports");
    }
    // Has to precede the bars: the avatar takes the loader, and the bottom bar falls back on it
    // for the icons of its strip.
    if (!m_inputs.imageLoader) m_inputs.imageLoader = std::make_shared<Utility::QtServiceImageLoader>();
    registerDesignSystemResources();
    Utility::registerUtilityShellBarResources();
    setObjectName(QStringLiteral("lqbatchrename-main-content"));
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTopBar());
    // What an earlier run left unfinished stays in view under the top bar, above the home screen and
    // the workbench alike (never over them), until the user has answered it or put it aside.
    if (m_inputs.recovery) column->addWidget(new RelaunchRecoveryNoticeView(m_inputs.recovery, this));

    // On a screen smaller than the workbench's least size (800 × 600) the home screen and the
    // workbench scroll rather than overlap or leave the window.
    m_workspaceScroll = new QScrollArea(this);
    m_workspaceScroll->setObjectName(QStringLiteral("workspace-scroll"));
    m_workspaceScroll->setFrameShape(QFrame::NoFrame);
    // The view grows with the viewport, and scroll bars appear only once the viewport is smaller
    // than the view's minimum size.
    m_workspaceScroll->setWidgetResizable(true);
    m_workspaceScroll->setFocusPolicy(Qt::NoFocus);
    m_workspaceScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Leaves the viewport unpainted, so the background of this widget shows through.
    m_workspaceScroll->viewport()->setAutoFillBackground(false);
    m_workspaceView = makeWorkspaceView();
    m_workspaceScroll->setWidget(m_workspaceView);
    column->addWidget(m_workspaceScroll, 1);
    column->addWidget(makeBottomBar());

    // Created before the first refreshHomeVisible(), which uses it without a null check.
    m_frameInstaller = new ReferenceWindowFrameInstaller(this);

    m_workspaceObservation = m_workspace.observe({WorkspacePublishedProperty::isHomeVisible},
                                                 [this](const WorkspacePropertyChange& change) {
                                                     // Changes are also announced in other phases; only
                                                     // didChange leads to a refresh, which then reads the
                                                     // current value from the view model.
                                                     if (change.phase == WorkspaceChangePhase::didChange) refreshHomeVisible();
                                                 });
    m_settingsObservation = m_inputs.settings->observe([this](AppSettingsPublishedProperty property) {
        if (property == AppSettingsPublishedProperty::isPresented) {
            refreshSettings();
        } else if (property == AppSettingsPublishedProperty::saved) {
            // The workspace view was given the Enter key setting as a copy when it was built, so a
            // saved change has to be passed on to it.
            m_workspaceView->setPressEnterToRename(m_inputs.settings->saved().pressEnterToRename);
            m_workspace.applicationSettingsSaved();
        }
    });
    m_closeObservation = m_inputs.closeConfirmation->observe([this] { refreshCloseConfirmation(); });
    if (m_inputs.context.updateState) {
        // The update state is optional. The version button already exists here, because
        // makeBottomBar() ran earlier in this constructor.
        m_updateObservation =
            m_inputs.context.updateState->observe([this](const Utility::UtilityUpdateStateChange& change) {
                if (change.phase == Utility::UtilityUpdateStateChangePhase::didChange) m_versionButton->refresh();
            });
    }

    // The observers report later changes only, so the present state is brought in by hand. The
    // close question is left to showEvent(), since it is not opened while this widget is
    // invisible.
    refreshHomeVisible();
    refreshSettings();
}

LQBatchRenameMainContent::~LQBatchRenameMainContent() {
    // The observers go first, so that no change calls a refresh method while the widgets are being
    // deleted.
    m_workspaceObservation.reset();
    m_settingsObservation.reset();
    m_closeObservation.reset();
    m_updateObservation.reset();
    // The views hold references into the inputs (the chooser, the file manager, the executor):
    // they go first.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Left to the QWidget destructor, the children would be deleted only after the members of this
    // class, m_inputs among them, were gone. Deleting a direct child takes its own descendants
    // with it.
    for (QWidget* child : children) delete child;
}

bool LQBatchRenameMainContent::isHomeVisible() const { return m_workspace.isHomeVisible(); }

QWidget* LQBatchRenameMainContent::makeTopBar() {
    m_topBar = makeBar("lqbatchrename-utility-top-bar", this);
    // The grid has one cell that holds both the row of controls and, in the workbench, the slogan.
    // The slogan is thereby centred on the whole bar, however wide the controls on either side
    // are.
    m_topBarGrid = new QGridLayout(m_topBar);
    m_topBarGrid->setContentsMargins(0, 0, 0, 0);
    m_topBarGrid->setSpacing(0);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, kTopBarTrailingPadding, 0);
    row->setSpacing(0);
    // This inner layout is kept in a member because refreshTopBarLeading() empties and refills it,
    // while the trailing controls stay for the life of the bar.
    m_topLeading = new QHBoxLayout();
    m_topLeading->setContentsMargins(0, 0, 0, 0);
    m_topLeading->setSpacing(0);
    row->addLayout(m_topLeading);
    row->addStretch(1);

    auto* trailing = new QHBoxLayout();
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(kTopBarTrailingSpacing);
    m_settingsButton = new SettingsGearButton(m_topBar);
    connect(m_settingsButton, &QAbstractButton::clicked, this, [this] { openSettings(); });
    trailing->addWidget(m_settingsButton, 0, Qt::AlignVCenter);
    // The avatar is built for direct distribution only; in other modes the gear is the last
    // control in the row.
    if (m_inputs.context.distributionMode == Utility::DistributionMode::directDistribution) {
        m_avatar =
            new Utility::UtilityUserAvatarButton(m_inputs.context, m_inputs.imageLoader, Qt::AlignCenter, m_topBar);
        m_avatar->setFixedSize(kAvatarFrameSize, kAvatarFrameSize);
        trailing->addWidget(m_avatar, 0, Qt::AlignVCenter);
    }
    row->addLayout(trailing);
    m_topBarGrid->addLayout(row, 0, 0);
    return m_topBar;
}

QWidget* LQBatchRenameMainContent::makeBottomBar() {
    m_bottomBar = makeBar("lqbatchrename-utility-bottom-bar", this);
    auto* row = new QHBoxLayout(m_bottomBar);
    row->setContentsMargins(kBottomBarPadding, 0, kBottomBarPadding, 0);
    row->setSpacing(kBottomBarSpacing);
    const Utility::UtilityShellContext& context = m_inputs.context;
    row->addWidget(new Utility::UtilityOfficialWebsiteButton(context, std::nullopt, "官方网站", m_bottomBar), 0,
                   Qt::AlignVCenter);
    row->addWidget(new Utility::UtilityCustomerServiceButton(context, "在线客服", m_bottomBar), 0, Qt::AlignVCenter);
    // This gap and its twin after the strip stretch alike, each at least 12 wide, and so keep the
    // strip midway between the buttons on the left and the version button.
    row->addSpacerItem(new QSpacerItem(kBottomBarMinimumGap, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));

    Utility::UtilityClientAdIconFetch fetchIcon = m_inputs.fetchAdIcon;
    if (!fetchIcon) {
        // The lambda holds the loader by shared pointer, so the loader lives as long as the strip
        // keeps this function. A fetch function supplied in the inputs takes precedence.
        fetchIcon = [loader = m_inputs.imageLoader](const QString& address, std::function<void(QImage)> completion) {
            return loader->load(address, std::move(completion));
        };
    }
    row->addWidget(new Utility::UtilityClientAdStrip(context, formalApplicationRecommendations(), std::move(fetchIcon),
                                                     m_bottomBar),
                   0, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(kBottomBarMinimumGap, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    // Kept in a member so that the update observer can refresh it.
    m_versionButton = new Utility::UtilityVersionUpdateButton(context, std::nullopt, m_bottomBar);
    row->addWidget(m_versionButton, 0, Qt::AlignVCenter);
    return m_bottomBar;
}

void LQBatchRenameMainContent::refreshHomeVisible() {
    const bool home = m_workspace.isHomeVisible();
    // Done ahead of the comparison below, so the minimum size is worked out again even when the
    // same screen stays on show.
    setMinimumSize(screenBoundedMinimumSize(*this, lqBatchRenameMainContentToQSize(referenceWindowSize(home).minSize)));
    // m_shownHomeVisible is empty at first, and an empty optional equals neither true nor false,
    // so the first call always gets past this line.
    if (m_shownHomeVisible == home) return;
    // With home true at start, the constructor's call builds the bar and sends no signal; a later
    // switch to false finds a value here and does send it.
    const bool changed = m_shownHomeVisible.has_value();
    m_shownHomeVisible = home;
    refreshTopBarLeading(home);
    m_frameInstaller->setHomeVisible(home);
    // Sent last, when the top bar and the window frame already match the new screen.
    if (changed) Q_EMIT homeVisibleChanged(home);
}

void LQBatchRenameMainContent::refreshTopBarLeading(bool isHomeVisible) {
    clearLayout(*m_topLeading);
    // clearLayout() has scheduled these widgets for deletion, so the pointers are dropped before
    // anything can use them again.
    m_brand = nullptr;
    m_returnHome = nullptr;
    // The slogan sits in the grid and not in the leading layout, so clearLayout() does not reach
    // it.
    if (m_slogan != nullptr) {
        m_topBarGrid->removeWidget(m_slogan);
        m_slogan->hide();
        m_slogan->deleteLater();
        m_slogan = nullptr;
    }
    if (isHomeVisible) {
        // The brand starts 92 + 10 = 102 from the left edge.
        m_topLeading->addSpacing(kHomeLeadingSpace + kBrandLeadingPadding);
        m_brand = new Utility::UtilityTitleBrand(m_inputs.branding, m_topBar);
        m_brand->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_topLeading->addWidget(m_brand, 0, Qt::AlignVCenter);
    } else {
        m_topLeading->addSpacing(kWorkbenchLeadingSpace);
        // A click on this control can end in its own removal: returnHome() changes the workspace,
        // whose observer calls refreshHomeVisible(), which comes back to this method and clears
        // the layout. That is why the old widgets are deleted later and not on the spot.
        m_returnHome = new WorkspaceReturnHomeControl([this] { returnHome(); }, m_topBar);
        m_topLeading->addWidget(m_returnHome, 0, Qt::AlignVCenter);
        m_slogan = new WorkspaceTitleSlogan(designQColor(kInkHex), m_topBar);
        m_topBarGrid->addWidget(m_slogan, 0, 0, Qt::AlignCenter);
        // Under the bar's controls: it takes no clicks, and a narrow window lets the controls win.
        m_slogan->lower();
    }
}

MainWorkspaceView* LQBatchRenameMainContent::makeWorkspaceView() {
    // Remembers the mode this view is built for; changeEvent() compares against it to decide
    // whether a rebuild is due.
    m_builtMode = designRuntimeTheme(this).mode;
    const AppSettingsViewModel& settings = *m_inputs.settings;
    // The current settings state goes into the options, so a view rebuilt while the settings panel
    // is open starts out knowing that it is.
    MainWorkspaceViewOptions options{settings.saved().pressEnterToRename, settings.isPresented(),
                                     QString::fromStdString(m_inputs.branding.titleText)};
    auto* view = new MainWorkspaceView(
        mainWorkspaceViewWorkbench(m_workspace), *m_inputs.chooser, std::move(options),
        mainWorkspacePanelMakers(m_workspace, *m_inputs.mainExecutor, *m_inputs.chooser, *m_inputs.fileManager,
                                 m_inputs.ruleEditor),
        this);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return view;
}

// Palette events can arrive while the constructor still runs, hence the null test on the view. A
// palette change that keeps the colour mode causes no rebuild. The bars are not handled here,
// since they follow the palette themselves.
void LQBatchRenameMainContent::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The theme environment announces a new theme through the palette it sets.
    if (event->type() == QEvent::PaletteChange && m_workspaceView != nullptr &&
        designRuntimeTheme(this).mode != m_builtMode) {
        rebuildForAppearance();
    }
}

// Replaces the whole workspace view with a new one over the same view model, so the state held
// there carries over.
void LQBatchRenameMainContent::rebuildForAppearance() {
    MainWorkspaceView* previous = m_workspaceView;
    m_workspaceView = makeWorkspaceView();
    // setWidget() deletes the widget the scroll area holds, at once. Taking the old view out first
    // keeps it alive, in case one of its handlers is still running.
    m_workspaceScroll->takeWidget();
    m_workspaceScroll->setWidget(m_workspaceView);
    // takeWidget() leaves the view without a parent. With this widget as its parent it is still
    // freed if the content is destroyed before the deferred deletion runs.
    previous->setParent(this);
    previous->hide();
    previous->deleteLater();
    // A widget put into a scroll area that is already visible stays hidden until it is shown
    // explicitly.
    m_workspaceView->show();
    // Keeps an open settings panel above the replaced view.
    if (m_settingsOverlay) m_settingsOverlay->raise();
    // Called directly because refreshHomeVisible() would return early: the screen on show has not
    // changed.
    refreshTopBarLeading(m_workspace.isHomeVisible());
}

void LQBatchRenameMainContent::returnHome() {
    // While a batch or an import runs, the click is ignored and the workbench stays.
    if (m_workspace.isBusy()) return;
    m_workspace.setIsHomeVisible(true);
}

void LQBatchRenameMainContent::openSettings() {
    // present() reads the folder grants again before the panel shows.
    m_inputs.settings->present();
}

void LQBatchRenameMainContent::refreshSettings() {
    const bool presented = m_inputs.settings->isPresented();
    // The overlay swallows only mouse and wheel events, so the view behind it is blocked
    // separately. This runs on each refresh, whereas the overlay is built or dropped only when its
    // presence differs from the state.
    m_workspaceView->setInteractionBlocked(presented);
    if (presented && !m_settingsOverlay) {
        auto* overlay = new SettingsOverlay(this);
        auto* grid = new QGridLayout(overlay);
        grid->setContentsMargins(0, 0, 0, 0);
        // The card's close action holds the view model weakly and does nothing once it is gone.
        // Otherwise it only dismisses in the view model; the observer then leads back here to
        // remove the overlay.
        std::weak_ptr<AppSettingsViewModel> settings = m_inputs.settings;
        auto* card = new AppSettingsView(
            m_inputs.settings,
            [settings] {
                if (auto viewModel = settings.lock()) viewModel->dismiss();
            },
            overlay);
        grid->addWidget(card, 0, 0, Qt::AlignCenter);
        // The overlay belongs to no layout, so its geometry is set by hand, here and again in
        // resizeEvent().
        overlay->setGeometry(rect());
        m_settingsOverlay = overlay;
        overlay->show();
        overlay->raise();
        // Moves the keyboard focus from the workspace to the card.
        card->setFocus(Qt::OtherFocusReason);
    } else if (!presented && m_settingsOverlay) {
        QWidget* overlay = m_settingsOverlay;
        // Cleared before the deferred deletion, so that settings opened again in the meantime get
        // a new overlay. The deletion is deferred because the card's own close button may have led
        // here.
        m_settingsOverlay = nullptr;
        overlay->hide();
        overlay->deleteLater();
    }
}

// Brings the dialog in line with the state and may be called repeatedly: it opens a missing
// dialog, updates an open one and removes one that is no longer wanted. The dialog's buttons act
// on the state alone.
void LQBatchRenameMainContent::refreshCloseConfirmation() {
    const LQBatchRenameCloseConfirmationState& state = *m_inputs.closeConfirmation;
    if (state.isPresented()) {
        if (m_closeDialog) {
            // The question is already open, so only its busy state is renewed; a second dialog is
            // never stacked on it.
            m_closeDialog->setBusy(state.isBusy());
            return;
        }
        // Not before the content is in its window: the question is modal to that window.
        if (!isVisible()) return;
        // Both actions hold the state weakly, so a dialog that outlives it does nothing when
        // answered.
        std::weak_ptr<LQBatchRenameCloseConfirmationState> weakState = m_inputs.closeConfirmation;
        m_closeDialog = new WorkspaceCloseConfirmation(
            state.isBusy(),
            [weakState] {
                if (auto confirmation = weakState.lock()) confirmation->cancel();
            },
            [weakState] {
                if (auto confirmation = weakState.lock()) confirmation->confirm();
            },
            this);
        m_closeDialog->present();
    } else if (m_closeDialog) {
        // Answered elsewhere: the question goes without running either action.
        WorkspaceCloseConfirmation* dialog = m_closeDialog;
        m_closeDialog = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
}

void LQBatchRenameMainContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the window reappears, for example after being hidden; the
    // flag lets the start action run for the first one only. Posting it lets this handler finish
    // before the start work begins.
    if (!m_started) {
        m_started = true;
        if (m_inputs.start) m_inputs.mainExecutor->post(m_inputs.start);
    }
    // Opens a question that was raised while the content was invisible, when
    // refreshCloseConfirmation() returned without a dialog.
    refreshCloseConfirmation();
}

void LQBatchRenameMainContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_settingsOverlay) m_settingsOverlay->setGeometry(rect());
}

} // namespace LQBatchRename
