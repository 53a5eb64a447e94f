/*
 * Shows the settings card and keeps its controls in step with a view model that holds the values
 * being edited. A click on a row goes to the view model, and its notifications come back through
 * refresh, which rewrites the controls from the current draft. Confirm saves and closes at once,
 * unless the view model is still loading; then the card stays open until refreshOutcome sees how
 * it ended. The view model is either handed in, with the content built in the constructor, or made
 * from kept dependencies at the first show, so code that can run before that show tests for null.
 */
#include "App/Views/Settings/AppSettingsView.h"

#include "App/Views/Settings/SettingsAuthorizedDirectoryList.h"
#include "App/Views/Settings/SettingsCardLayout.h"
#include "App/Views/Settings/SettingsCheckboxRow.h"
#include "App/Views/Settings/SettingsDialogButton.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Resources/Localization/AppLocalization.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace LQBatchRename {

namespace Layout = SettingsCardLayout;

namespace {

// QString::fromStdString reads the bytes as UTF-8, so the localized text has to arrive in that
// encoding.
QString localized(AppLocalizationKey key) { return QString::fromStdString(AppLocalization::text(key)); }
// For texts without a key: the Chinese text itself is passed to the lookup.
QString localized(const char* text) { return QString::fromStdString(AppLocalization::text(text)); }

QColor colour(std::string_view hex) { return designQColor(hex); }

// Plain text keeps characters such as < or & in a status message from being read as markup. The
// parent owns the returned label.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& foreground, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::Text, foreground);
    label->setPalette(palette);
    return label;
}

} // namespace

// The view model must not be null, because install reads it straight away. Click focus lets the
// card itself hold the keyboard focus that keyPressEvent depends on.
AppSettingsView::AppSettingsView(std::shared_ptr<AppSettingsViewModel> viewModel, std::function<void()> onDismiss,
                                 QWidget* parent)
    : QWidget(parent), m_viewModel(std::move(viewModel)), m_onDismiss(std::move(onDismiss)) {
    setFocusPolicy(Qt::ClickFocus);
    install();
}

// Builds no content yet: the dependencies wait in m_ownDependencies until showEvent turns them
// into the view model.
AppSettingsView::AppSettingsView(AppSettingsViewModelDependencies dependencies, std::function<void()> onDismiss,
                                 QWidget* parent)
    : QWidget(parent), m_onDismiss(std::move(onDismiss)) {
    // Both directory grant dependencies are dropped before the view model is made from the rest,
    // which matches the size without a grant section chosen below.
    dependencies.directoryAuthorizationStore.reset();
    dependencies.revokeDirectoryAuthorization = nullptr;
    m_ownDependencies = std::move(dependencies);
    setFocusPolicy(Qt::ClickFocus);
    // A host can lay the card out before its first show; install sets the size again from the view
    // model.
    const Layout::CardSize size = Layout::cardSize(false);
    setFixedSize(size.width, size.height);
    setAccessibleName(localized(AppLocalizationKey::settingsTitle));
}

AppSettingsView::~AppSettingsView() = default;

// Before the first show of a card that makes its own view model there is nothing to ask, so the
// size without grants is given.
QSize AppSettingsView::sizeHint() const {
    const Layout::CardSize size =
        Layout::cardSize(m_viewModel != nullptr && m_viewModel->showsDirectoryAuthorizationManagement());
    return {size.width, size.height};
}

// isHidden tells whether the label itself was hidden, so a message still counts while the card
// around it is not on screen.
QString AppSettingsView::saveFailureMessage() const {
    return m_saveFailure != nullptr && !m_saveFailure->isHidden() ? m_saveFailure->text() : QString();
}

// Runs once per card and needs m_viewModel set. Widgets come first, then the observation, then the
// first values.
void AppSettingsView::install() {
    const bool showsGrants = m_viewModel->showsDirectoryAuthorizationManagement();
    const Layout::CardSize size = Layout::cardSize(showsGrants);
    setFixedSize(size.width, size.height);
    setAccessibleName(localized(AppLocalizationKey::settingsTitle));

    const QColor ink = colour(Layout::kInk);
    const QColor mutedInk = colour(Layout::kMutedInk);
    // The theme's accent, and its ink on the confirm button: readable in every appearance.
    const QColor accent = designQColor(designRuntimeTheme(this).colors.accent);
    const QColor accentInk = designQColor(designRuntimeTheme(this).colors.accentInk);
    const QColor uncheckedBorder = colour(Layout::kUncheckedBorder);

    m_body = new QWidget(this);
    // No layout manages the body, so it takes the card's rectangle once; that holds because the
    // size was fixed just above.
    m_body->setGeometry(rect());
    auto* content = new QVBoxLayout(m_body);
    content->setContentsMargins(Layout::kMargin, Layout::kMargin, Layout::kMargin, Layout::kMargin);
    content->setSpacing(0);

    m_title = textLabel(localized(AppLocalizationKey::settingsTitle), designFont(16), ink, m_body);
    content->addWidget(m_title, 0, Qt::AlignLeft);
    content->addSpacing(Layout::kCheckboxColumnTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(Layout::kCheckboxColumnInset, 0, 0, 0);
    column->setSpacing(Layout::kCheckboxRowSpacing);
    const SettingsCheckboxRow::Colours rowColours{accent, ink, uncheckedBorder};
    // One builder serves each boolean of the snapshot through a pointer to member: ticking the
    // first row calls setDraftSwitch with &AppSettingsSnapshot::pressEnterToRename and true.
    const auto addDraftRow = [&](AppLocalizationKey key, bool AppSettingsSnapshot::*field) {
        auto* row = new SettingsCheckboxRow(localized(key), rowColours, m_body);
        // The field is captured by value because the binding outlives this call.
        row->setBinding([this, field](bool value) { setDraftSwitch(field, value); });
        column->addWidget(row);
        m_draftRows.push_back(DraftRow{row, field});
    };
    addDraftRow(AppLocalizationKey::settingsPressEnter, &AppSettingsSnapshot::pressEnterToRename);
    addDraftRow(AppLocalizationKey::settingsRememberParameters, &AppSettingsSnapshot::rememberSettingParameters);
    addDraftRow(AppLocalizationKey::settingsResolveConflicts, &AppSettingsSnapshot::automaticallyResolveNameConflicts);
    // This switch is not a snapshot field, so it stays out of m_draftRows: clicks go to
    // requestFinderMenuEnabled and its state is read from draftFinderMenuEnabled.
    m_finderMenuRow = new SettingsCheckboxRow(localized(AppLocalizationKey::settingsEnableFinderMenu), rowColours, m_body);
    m_finderMenuRow->setObjectName(QStringLiteral("settings-enable-finder-menu"));
    m_finderMenuRow->setOnUserSet([this](bool value) { m_viewModel->requestFinderMenuEnabled(value); });
    column->addWidget(m_finderMenuRow);
    content->addLayout(column);

    if (showsGrants) {
        content->addSpacing(Layout::kGrantSectionTop);
        m_grantSection = new QWidget(m_body);
        auto* section = new QVBoxLayout(m_grantSection);
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(Layout::kGrantSectionSpacing);

        auto* divider = new QWidget(m_grantSection);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette dividerPalette = divider->palette();
        // Black at alpha 26 of 255, about 10 percent, gives a faint line.
        dividerPalette.setColor(QPalette::Window, QColor(0, 0, 0, 26));
        divider->setPalette(dividerPalette);
        section->addWidget(divider);

        // The header's two texts share their first baseline: the smaller one is lifted by the
        // difference of the descents, both sitting on the row's bottom.
        auto* header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        auto* heading = textLabel(localized("已授权文件夹"), designFont(14, QFont::Medium), ink, m_grantSection);
        auto* note = textLabel(localized("授权仅保存在本机"), designFont(11), mutedInk, m_grantSection);
        // With descents of 4 and 3 the note gets a bottom margin of 1; the lower bound of 0 avoids
        // a negative margin if the note's descent is the larger.
        note->setContentsMargins(0, 0, 0,
                                 std::max(0, QFontMetrics(heading->font()).descent() - QFontMetrics(note->font()).descent()));
        header->addWidget(heading, 0, Qt::AlignBottom);
        // The stretch can shrink to nothing, so this keeps at least 8 pixels between the two
        // texts.
        header->addSpacing(8);
        header->addStretch(1);
        header->addWidget(note, 0, Qt::AlignBottom);
        section->addLayout(header);

        m_grantEmpty = textLabel(localized("暂无长期授权。选择“授权个人文件夹”后会显示在这里。"), designFont(12), mutedInk,
                                 m_grantSection);
        m_grantEmpty->setWordWrap(true);
        m_grantEmpty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_grantEmpty->setContentsMargins(0, 8, 0, 8);
        section->addWidget(m_grantEmpty);

        m_grantList = new SettingsAuthorizedDirectoryList({ink, accent, colour(Layout::kGrantRowBackground)}, m_grantSection);
        connect(m_grantList, &SettingsAuthorizedDirectoryList::removeRequested, this,
                &AppSettingsView::removeAuthorization);
        section->addWidget(m_grantList);
        content->addWidget(m_grantSection);
    }

    // Takes the spare height, so the failure text and the buttons stay at the bottom of the card.
    content->addStretch(1);

    m_saveFailure = textLabel(QString(), designFont(12), colour(Layout::kSaveFailure), m_body);
    m_saveFailure->setWordWrap(true);
    m_saveFailure->setContentsMargins(0, 0, 0, 8);
    // A hidden widget takes no room in the layout, so the space is used only while a message
    // shows.
    m_saveFailure->hide();
    content->addWidget(m_saveFailure);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(Layout::kButtonRowSpacing);
    buttonRow->addStretch(1);
    m_cancel = new SettingsDialogButton(localized(AppLocalizationKey::actionCancel),
                                        {mutedInk, designQColor("#FFFFFF"), colour(Layout::kCancelBorder)}, m_body);
    m_cancel->setObjectName(QStringLiteral("settings-cancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, &AppSettingsView::cancel);
    m_confirm = new SettingsDialogButton(localized(AppLocalizationKey::actionConfirm), {accentInk, accent, accent},
                                         m_body);
    m_confirm->setObjectName(QStringLiteral("settings-confirm"));
    connect(m_confirm, &QAbstractButton::clicked, this, &AppSettingsView::confirm);
    buttonRow->addWidget(m_cancel);
    buttonRow->addWidget(m_confirm);
    auto* buttons = new QWidget(m_body);
    buttons->setFixedHeight(Layout::kButtonRowHeight);
    // Setting the layout also makes the wrapper the parent of both buttons; the wrapper is what
    // gives the row its fixed height.
    buttons->setLayout(buttonRow);
    content->addWidget(buttons);

    // Subscribed once the widgets exist, because refresh writes to them. The two calls below bring
    // in what the view model already holds.
    m_observation = m_viewModel->observe([this](AppSettingsPublishedProperty property) { refresh(property); });
    refreshCheckboxes();
    refreshAuthorizedDirectories();
    // When install runs from showEvent the card is already visible, and Qt does not show children
    // added to a visible parent by itself; without this the first show would be blank.
    if (isVisible()) m_body->show();
}

void AppSettingsView::refresh(AppSettingsPublishedProperty property) {
    switch (property) {
    case AppSettingsPublishedProperty::draft:
    case AppSettingsPublishedProperty::draftFinderMenuEnabled: refreshCheckboxes(); break;
    case AppSettingsPublishedProperty::authorizedDirectories: refreshAuthorizedDirectories(); break;
    case AppSettingsPublishedProperty::state:
    case AppSettingsPublishedProperty::statusMessage: refreshOutcome(); break;
    default: break;
    }
}

// The file-manager integration answers later than the click: a failure shows under the buttons
// (the card stays open), and a confirm that waited for it closes the card once it succeeded.
void AppSettingsView::refreshOutcome() {
    const DesignComponentState state = m_viewModel->state();
    if (state == DesignComponentState::loading) return;
    if (state == DesignComponentState::error) {
        // Giving up the pending close keeps the card open and lets confirm run again.
        m_closeWhenSettled = false;
        const auto& message = m_viewModel->statusMessage();
        showSaveFailure(message ? QString::fromStdString(*message) : localized(AppLocalizationKey::settingsSaveFailed));
        return;
    }
    if (m_closeWhenSettled) {
        // Cleared before the close is queued, so a second notification, state and statusMessage
        // both leading here, does not queue another one.
        m_closeWhenSettled = false;
        // After the notification has been delivered to every observer.
        QTimer::singleShot(0, this, [this] { closePanel(); });
    }
}

// The notification does not say which switch changed, so all rows are rewritten from the draft.
void AppSettingsView::refreshCheckboxes() {
    const AppSettingsSnapshot& draft = m_viewModel->draft();
    for (const DraftRow& entry : m_draftRows) entry.row->setOn(draft.*entry.field);
    m_finderMenuRow->setOn(m_viewModel->draftFinderMenuEnabled());
}

void AppSettingsView::refreshAuthorizedDirectories() {
    // The list exists only when install built the grant section, yet install and the view model's
    // notifications call this either way.
    if (m_grantList == nullptr) return;
    const auto& directories = m_viewModel->authorizedDirectories();
    m_grantList->setDirectories(directories, Layout::processHomeDirectory());
    // The list and the empty text exclude each other: no directories shows the text, one or more
    // shows the list.
    m_grantList->setVisible(!directories.empty());
    m_grantEmpty->setVisible(directories.empty());
}

void AppSettingsView::setDraftSwitch(bool AppSettingsSnapshot::*field, bool value) {
    // Changes a copy of the whole snapshot, so the other switches keep their values, and hands it
    // back for the view model to publish.
    AppSettingsSnapshot draft = m_viewModel->draft();
    draft.*field = value;
    m_viewModel->setDraft(draft);
}

void AppSettingsView::removeAuthorization(const QString& id) {
    // An id that does not parse as a UUID is ignored.
    const auto uuid = BatchRenameCore::UUID::parse(id.toStdString());
    if (!uuid) return;
    // After the click has been handled: the removal reloads the list the click came from.
    QTimer::singleShot(0, this, [this, uuid = *uuid] { m_viewModel->removeDirectoryAuthorization(uuid); });
}

void AppSettingsView::showSaveFailure(const QString& message) {
    m_saveFailure->setText(message);
    m_saveFailure->setAccessibleName(message);
    m_saveFailure->show();
}

// Clearing the flag first means an integration still running cannot close the card a second time
// later.
void AppSettingsView::cancel() {
    m_closeWhenSettled = false;
    m_viewModel->cancelChanges();
    closePanel();
}

// Ends in one of four ways: a failed save shows its message, loading waits for refreshOutcome, an
// error leaves the card open, and anything else closes it.
void AppSettingsView::confirm() {
    if (m_closeWhenSettled) return; // the integration of an earlier confirm is still running
    // Hidden before saving, since save can lead to refreshOutcome showing a new message that
    // hiding afterwards would wipe out.
    m_saveFailure->hide();
    if (!m_viewModel->save()) {
        const auto& message = m_viewModel->statusMessage();
        showSaveFailure(message ? QString::fromStdString(*message) : localized(AppLocalizationKey::settingsSaveFailed));
        return;
    }
    if (m_viewModel->state() == DesignComponentState::loading) {
        m_closeWhenSettled = true;
        return;
    }
    if (m_viewModel->state() == DesignComponentState::error) return; // shown by refreshOutcome
    closePanel();
}

void AppSettingsView::closePanel() {
    if (m_saveFailure != nullptr) m_saveFailure->hide();
    if (m_onDismiss) {
        // The local copy keeps the function alive while it runs, even if dismissing destroys this
        // card and its member.
        const auto onDismiss = m_onDismiss;
        onDismiss();
    } else {
        close();
    }
}

void AppSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // True at the first show of a card made from dependencies; the reset and the view model now
    // set keep install from running twice.
    if (!m_viewModel && m_ownDependencies) {
        m_viewModel = AppSettingsViewModel::make(std::move(*m_ownDependencies));
        m_ownDependencies.reset();
        install();
    }
    // Read again at every show, so changes made while the card was hidden appear.
    m_viewModel->reloadFinderMenuVisibility();
    m_viewModel->reloadAuthorizedDirectories();
    // Escape and Return reach the card from wherever the focus is inside it.
    QWidget* focused = QApplication::focusWidget();
    // isAncestorOf is false for the card itself and for null, so focus is taken when nothing or
    // something outside has it, while a focused child keeps it.
    if (focused != this && !isAncestorOf(focused)) setFocus(Qt::OtherFocusReason);
}

void AppSettingsView::hideEvent(QHideEvent* event) {
    // A message from this showing must not greet the user at the next one. The label is null if
    // the content was never built.
    if (m_saveFailure != nullptr) m_saveFailure->hide();
    QWidget::hideEvent(event);
}

void AppSettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The corners outside the rounded path are left unpainted.
    card.addRoundedRect(QRectF(rect()), Layout::kCornerRadius, Layout::kCornerRadius);
    painter.fillPath(card, designQColor("#FFFFFF"));
}

void AppSettingsView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Key events arrive here when the focused child did not accept them; Escape with a modifier is
    // passed on.
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        cancel();
        return;
    }
    // The keypad's Enter carries KeypadModifier, which is masked out so it confirms like Return;
    // Shift+Return still has Shift left and goes to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        confirm();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace LQBatchRename
