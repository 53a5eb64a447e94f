/*
 * Builds the update panel once and afterwards rewrites only its state row and the button's enabled
 * flag. The constructor reads the channel and the closure evidence from the centre and leaves the
 * state widgets empty; refresh() fills them from the centre's current state. A click only passes
 * the current time to the centre; the panel follows when the centre reports a new state, which
 * calls refresh() again. The centre and the clock are held by reference and must outlive the view.
 */
#include "App/Views/Updates/AppUpdateView.h"

#include "App/Updates/AppUpdatePresentation.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/EnumRawValue.h"
#include "Resources/Localization/AppLocalization.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace LQBatchRename {

namespace Presentation = AppUpdatePresentation;

namespace {

constexpr int kSymbolSize = 16;

QString localized(std::string_view key) { return QString::fromStdString(AppLocalization::text(key)); }

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Starts from the widget's current palette, so its other colour roles stay as they are; QLabel
// draws plain text in WindowText.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

AppUpdateView::AppUpdateView(AppUpdateCenter& center, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_center(center), m_clock(clock) {
    registerDesignSystemResources();
    setObjectName(fromView(Presentation::kIdentifier));
    setAccessibleName(localized(Presentation::kTitle));
    const QColor secondary = palette().color(QPalette::PlaceholderText);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Title row: symbol and title, then the channel.
    auto* title = new QHBoxLayout();
    title->setSpacing(6);
    auto* titleSymbol = new QLabel(this);
    titleSymbol->setPixmap(designSymbolPixmap(Presentation::kTitleSymbol, QSize(kSymbolSize, kSymbolSize),
                                              palette().color(QPalette::WindowText), devicePixelRatioF()));
    auto* titleText = new QLabel(localized(Presentation::kTitle), this);
    titleText->setObjectName(QStringLiteral("app-update-title"));
    titleText->setFont(designFont(15, QFont::DemiBold));
    auto* channel = new QLabel(fromView(Presentation::channelText(m_center.channel())), this);
    channel->setObjectName(QStringLiteral("app-update-channel"));
    channel->setFont(designFont(11));
    setTextColor(channel, secondary);
    title->addWidget(titleSymbol);
    title->addWidget(titleText);
    title->addStretch(1);
    title->addWidget(channel);
    column->addLayout(title);

    // State row: a symbol or the progress indicator, then the text.
    auto* stateRow = new QHBoxLayout();
    stateRow->setSpacing(6);
    m_stateSymbol = new QLabel(this);
    m_stateSymbol->setObjectName(QStringLiteral("app-update-state-symbol"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("app-update-progress"));
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    m_stateText = new QLabel(this);
    m_stateText->setObjectName(QStringLiteral("app-update-state"));
    m_stateText->setFont(designControlFont());
    stateRow->addWidget(m_stateSymbol, 0, Qt::AlignVCenter);
    stateRow->addWidget(m_progress, 0, Qt::AlignVCenter);
    stateRow->addWidget(m_stateText, 0, Qt::AlignVCenter);
    stateRow->addStretch(1);
    column->addLayout(stateRow);

    // Footer: the closure evidence, then the check button.
    auto* footer = new QHBoxLayout();
    // The raw value is shown untranslated; only its tooltip goes through the localisation table.
    auto* evidence = new QLabel(fromView(BatchRenameCore::rawValue(m_center.closureEvidence())), this);
    evidence->setObjectName(QStringLiteral("app-update-closure-evidence"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    evidence->setFont(mono);
    setTextColor(evidence, secondary);
    evidence->setToolTip(localized(Presentation::kClosureHelp));
    // Gives screen readers the explanation that otherwise appears only on hovering.
    evidence->setAccessibleDescription(evidence->toolTip());
    m_check = new QPushButton(localized(Presentation::kCheckButton), this);
    m_check->setObjectName(QStringLiteral("app-update-check"));
    m_check->setAccessibleName(m_check->text());
    m_check->setFont(designControlFont());
    // In a dialog, Enter can press an auto-default button; switching that off keeps a check from
    // starting that way.
    m_check->setAutoDefault(false);
    footer->addWidget(evidence, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    footer->addWidget(m_check, 0, Qt::AlignVCenter);
    column->addLayout(footer);
    column->addStretch(1);

    connect(m_check, &QPushButton::clicked, this, [this] { m_center.checkForUpdates(m_clock.now()); });

    // Other properties are ignored because refresh() reads nothing but the state. The token is a
    // member, so it is destroyed before QWidget deletes the child widgets that refresh() writes
    // to.
    m_observation = m_center.observe([this](AppUpdateCenterProperty property) {
        if (property == AppUpdateCenterProperty::state) refresh();
    });
    refresh();
}

AppUpdateView::~AppUpdateView() = default;

void AppUpdateView::refresh() {
    const AppUpdateState& state = m_center.state();
    const Presentation::StateRow row = Presentation::stateRow(state);
    QColor color = palette().color(QPalette::WindowText);
    // A colour given by the row wins over its secondary flag; with neither, the normal window text
    // colour stays. Symbol and text share the result.
    if (row.colorHex) color = designQColor(*row.colorHex);
    else if (row.secondary) color = palette().color(QPalette::PlaceholderText);

    // The offered version is shown as the checker wrote it, after the localised prefix.
    const QString text = state.version() ? localized("发现版本 ") + QString::fromStdString(state.version()->displayVersion)
                                         : localized(row.text);
    if (m_stateText->text() != text) m_stateText->setText(text);
    m_stateText->setAccessibleName(text);
    setTextColor(m_stateText, color);
    // Indicator and symbol take turns at the head of the row: a row with progress hides the symbol
    // and leaves its old picture untouched until a row without progress sets a new one.
    m_progress->setVisible(row.progress);
    m_stateSymbol->setVisible(!row.progress);
    if (!row.progress)
        m_stateSymbol->setPixmap(designSymbolPixmap(row.symbol, QSize(kSymbolSize, kSymbolSize), color, devicePixelRatioF()));
    // Disabled for as long as the state reports a check, so a second click cannot ask for another
    // one meanwhile.
    m_check->setEnabled(!state.isChecking());
}

} // namespace LQBatchRename
