/*
 * Builds the account panel once, then keeps it in step with an account centre it only refers to.
 * The constructor lays out a title row with the state, the subject, the last message and an action
 * row, then subscribes to the centre and runs a first refresh. From then on each reported change
 * leads to a full refresh that reads the centre again and sets texts, colours and visibility on
 * the existing widgets. Clicks go the other way, as calls on the centre; the view keeps no account
 * state of its own.
 */
#include "App/Views/Account/AccountStatusView.h"

#include "DesignSystem/Views/DesignSpinner.h"

#include "App/Account/AccountStatusPresentation.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Resources/Localization/AppLocalization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace LQBatchRename {

namespace Presentation = AccountStatusPresentation;

namespace {

constexpr int kTitleSymbolSize = 18;
constexpr int kStateSymbolSize = 14;
constexpr int kMessageSymbolSize = 13;
constexpr int kSpinnerSize = 14;

QString localized(std::string_view key) { return QString::fromStdString(AppLocalization::text(key)); }

// The length is passed explicitly because a string_view need not end in a null character.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Setting a role without a group covers the active, inactive and disabled groups alike, so these
// texts keep their colour while refresh has the view disabled.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

// Skipping an equal text spares the label a new layout and repaint, since refresh runs for every
// change, related or not. The accessible name is set either way.
void setTextIfChanged(QLabel& label, const QString& text) {
    if (label.text() != text) label.setText(text);
    label.setAccessibleName(text);
}

} // namespace

// The bordered prominent button: a rounded fill in the tint with white text, faded while disabled.
class AccountProminentButton final : public QPushButton {
public:
    AccountProminentButton(const QString& title, QColor tint, QWidget* parent) : QPushButton(title, parent), m_tint(tint) {
        setCursor(Qt::PointingHandCursor);
    }

    QColor tint() const { return m_tint; }

protected:
    // Draws the whole button without calling the base class, so the pressed and disabled looks
    // exist only because they are handled here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so the fill and the title fade together.
        if (!isEnabled()) painter.setOpacity(0.45);
        QColor fill = m_tint;
        // A factor of 115 divides the colour's brightness by 1.15: a value of 230 becomes 200.
        if (isDown()) fill = fill.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // The half-pixel inset keeps the antialiased edge inside the widget instead of being cut
        // off at its border.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_tint;
};

// A small indeterminate spinner: a faint ring and an arc that turns while it is shown.
class AccountProgressIndicator final : public QWidget {
public:
    explicit AccountProgressIndicator(QWidget* parent)
        : QWidget(parent), m_spin(makeDesignSpinnerAnimation(this, [this](double angle) {
              m_angle = angle;
              update();
          })) {
        setFixedSize(kSpinnerSize, kSpinnerSize);
    }

protected:
    // Tying the animation to show and hide events means it costs nothing while the indicator, or a
    // parent of it, is hidden; each new showing starts the turn afresh.
    void showEvent(QShowEvent*) override { m_spin->start(); }
    void hideEvent(QHideEvent*) override { m_spin->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 on each side leaves a 10 by 10 square of the 14 by 14 widget for the
        // ring.
        paintDesignSpinner(painter, QRectF(0, 0, width(), height()).adjusted(2, 2, -2, -2),
                           palette().color(QPalette::WindowText), m_angle);
    }

private:
    QVariantAnimation* m_spin;
    // The last angle the animation delivered, kept for the next paint.
    double m_angle = 0;
};

// The account centre is held by reference and must outlive this view.
AccountStatusView::AccountStatusView(AppAccountCenter& account, QWidget* parent) : QWidget(parent), m_account(account) {
    // Comes before the first symbol pixmap is requested below.
    registerDesignSystemResources();
    setObjectName(fromView(Presentation::kIdentifier));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Title row: the titled symbol, then the state indicator at the trailing edge.
    auto* titleRow = new QHBoxLayout();
    auto* titleSymbol = new QLabel(this);
    titleSymbol->setPixmap(designSymbolPixmap(Presentation::kTitleSymbol, QSize(kTitleSymbolSize, kTitleSymbolSize),
                                              palette().color(QPalette::WindowText), devicePixelRatioF()));
    auto* title = new QLabel(localized(Presentation::kTitle), this);
    title->setObjectName(QStringLiteral("account-status-title"));
    title->setFont(designFont(15, QFont::DemiBold));
    title->setAccessibleName(title->text());
    titleRow->addWidget(titleSymbol, 0, Qt::AlignVCenter);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);

    auto* state = new QWidget(this);
    state->setObjectName(QStringLiteral("account-status-state"));
    auto* stateRow = new QHBoxLayout(state);
    stateRow->setContentsMargins(0, 0, 0, 0);
    // The indicator and the symbol share this row; refreshStateLabel shows or hides each, and a
    // hidden one takes no room.
    m_progress = new AccountProgressIndicator(state);
    m_progress->setObjectName(QStringLiteral("account-status-progress"));
    m_stateSymbol = new QLabel(state);
    m_stateSymbol->setObjectName(QStringLiteral("account-status-state-symbol"));
    m_stateTitle = new QLabel(state);
    m_stateTitle->setObjectName(QStringLiteral("account-status-state-title"));
    m_stateTitle->setFont(designControlFont());
    stateRow->addWidget(m_progress, 0, Qt::AlignVCenter);
    stateRow->addWidget(m_stateSymbol, 0, Qt::AlignVCenter);
    stateRow->addWidget(m_stateTitle, 0, Qt::AlignVCenter);
    titleRow->addWidget(state, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    // The masked subject, in the secondary text colour.
    m_subject = new QLabel(this);
    m_subject->setObjectName(QStringLiteral("account-status-subject"));
    m_subject->setFont(designControlFont());
    setTextColor(*m_subject, palette().color(QPalette::Active, QPalette::PlaceholderText));
    column->addWidget(m_subject);

    // The centre's last message, with its symbol, in the warning colour.
    m_messageRow = new QWidget(this);
    m_messageRow->setObjectName(QStringLiteral("account-status-message"));
    auto* messageLine = new QHBoxLayout(m_messageRow);
    messageLine->setContentsMargins(0, 0, 0, 0);
    messageLine->setSpacing(4);
    const QColor warning = designQColor(Presentation::messageColorHex());
    auto* messageSymbol = new QLabel(m_messageRow);
    messageSymbol->setPixmap(designSymbolPixmap(Presentation::kMessageSymbol, QSize(kMessageSymbolSize, kMessageSymbolSize),
                                                warning, devicePixelRatioF()));
    m_messageText = new QLabel(m_messageRow);
    m_messageText->setFont(designFont(12));
    m_messageText->setWordWrap(true);
    setTextColor(*m_messageText, warning);
    messageLine->addWidget(messageSymbol, 0, Qt::AlignTop);
    // The stretch gives the wrapping text the remaining width, while top alignment keeps the
    // symbol beside its first line.
    messageLine->addWidget(m_messageText, 1, Qt::AlignTop);
    column->addWidget(m_messageRow);

    // Action row: one of the two buttons at the trailing edge.
    auto* actionRow = new QHBoxLayout();
    actionRow->addStretch(1);
    m_login = new AccountProminentButton(localized(Presentation::kLoginTitle), designQColor(Presentation::loginTintHex()), this);
    m_login->setObjectName(QStringLiteral("account-status-login"));
    m_logout = new QPushButton(localized(Presentation::kLogoutTitle), this);
    m_logout->setObjectName(QStringLiteral("account-status-logout"));
    // Both buttons go into the row, and refresh leaves just one of them visible.
    for (QPushButton* button : {m_login, m_logout}) {
        button->setFont(designControlFont());
        button->setAccessibleName(button->text());
        // Inside a dialog, Enter would otherwise press an auto-default button.
        button->setAutoDefault(false);
        actionRow->addWidget(button);
    }
    column->addLayout(actionRow);
    // Rows keep their natural heights; a taller panel leaves the space below them.
    column->addStretch(1);

    connect(m_login, &QPushButton::clicked, this, [this] { m_account.openLogin(); });
    connect(m_logout, &QPushButton::clicked, this, [this] {
        // The logout runs on the next turn of the event loop; the click returns at once.
        QMetaObject::invokeMethod(this, [this] { m_account.logout(); }, Qt::QueuedConnection);
    });

    // Subscribed only after all widgets exist, because refresh uses them. Which property changed
    // is ignored. The callback touches widgets, so it has to arrive on the GUI thread.
    m_observation = m_account.observe([this](AppAccountProperty) { refresh(); });
    // Fills the panel from the current state instead of waiting for the first change.
    refresh();
}

AccountStatusView::~AccountStatusView() = default;

// Safe to repeat, as everything shown is derived anew from the centre on each call.
void AccountStatusView::refresh() {
    refreshStateLabel();

    const std::optional<std::string> subject = m_account.maskedSubject();
    if (subject) setTextIfChanged(*m_subject, QString::fromStdString(*subject));
    // Without a subject the label keeps its old text but is hidden, and the layout closes the gap.
    m_subject->setVisible(subject.has_value());

    const std::optional<std::string>& message = m_account.message();
    if (message) setTextIfChanged(*m_messageText, QString::fromStdString(*message));
    // Hiding the row rather than the text takes the warning symbol away with it.
    m_messageRow->setVisible(message.has_value());

    // Any action other than logout shows the login button, so the two are never visible together.
    const bool logout = Presentation::action(m_account.snapshot().status) == Presentation::AccountAction::logout;
    m_login->setVisible(!logout);
    m_logout->setVisible(logout);

    // Disabling the view disables both buttons too, so no second login or logout can be clicked
    // while the centre is working.
    setEnabled(!m_account.isWorking());
}

void AccountStatusView::refreshStateLabel() {
    const Presentation::StateLabel label = Presentation::stateLabel(m_account.isWorking(), m_account.snapshot().status);
    // A label without its own colour falls back to the secondary text colour. The active group is
    // named because this can run while the view is still disabled, when the palette would
    // otherwise give the disabled shade.
    const QColor color = label.colorHex ? designQColor(*label.colorHex) : palette().color(QPalette::Active, QPalette::PlaceholderText);
    m_progress->setVisible(label.showsProgress);
    m_stateSymbol->setVisible(label.symbol.has_value());
    if (label.symbol) {
        // Drawn again on each refresh, since both the symbol and its colour depend on the state.
        m_stateSymbol->setPixmap(
            designSymbolPixmap(*label.symbol, QSize(kStateSymbolSize, kStateSymbolSize), color, devicePixelRatioF()));
    }
    setTextIfChanged(*m_stateTitle, localized(label.title));
    // The spinner's title keeps the default text colour; every other title takes the label's colour.
    setTextColor(*m_stateTitle, label.showsProgress ? palette().color(QPalette::Active, QPalette::WindowText) : color);
}

} // namespace LQBatchRename
