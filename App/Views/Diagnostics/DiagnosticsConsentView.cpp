/*
 * Holds the diagnostics panel and the save dialog used for exporting. In the panel, clicks go out
 * to the diagnostics centre or the export flow, and what is displayed comes back through refresh,
 * which rereads the centre after a choice and on its notifications. The chooser turns a save
 * dialog and, for an existing file, a second question into a single completion call. It opens both
 * windows without waiting for them, so the answer arrives later in signal handlers, which hand the
 * completion on by emptying a shared holder.
 */
#include "App/Views/Diagnostics/DiagnosticsConsentView.h"

#include "App/Diagnostics/DiagnosticsConsentPresentation.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Resources/Localization/AppLocalization.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

namespace LQBatchRename {

namespace Presentation = DiagnosticsConsentPresentation;
using Infrastructure::TelemetryConsent;

namespace {

constexpr int kSymbolSize = 16;
constexpr std::string_view kReplaceTitle = "文件已存在";
// The "%@" is replaced by the chosen file's name after the text has been localized, so a
// translation has to keep it.
constexpr std::string_view kReplaceMessage = "“%@”已存在。要替换它吗？";
constexpr std::string_view kReplaceAction = "替换";
constexpr std::string_view kCancelAction = "取消";

QString localized(std::string_view key) { return QString::fromStdString(AppLocalization::text(key)); }

QString fromView(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

} // namespace

DiagnosticsConsentView::DiagnosticsConsentView(AppDiagnosticsCenter& diagnostics, const Clock& clock,
                                               AppDiagnosticLogExportFlow& exportFlow, QWidget* parent)
    : QWidget(parent), m_diagnostics(diagnostics), m_clock(clock), m_exportFlow(exportFlow) {
    registerDesignSystemResources();
    setObjectName(fromView(Presentation::kIdentifier));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Heading: symbol and title.
    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    auto* headingSymbol = new QLabel(this);
    headingSymbol->setPixmap(designSymbolPixmap(Presentation::kHeadingSymbol, QSize(kSymbolSize, kSymbolSize),
                                                palette().color(QPalette::WindowText), devicePixelRatioF()));
    auto* headingText = new QLabel(localized(Presentation::kHeading), this);
    headingText->setObjectName(QStringLiteral("diagnostics-heading"));
    headingText->setFont(designFont(15, QFont::DemiBold));
    heading->addWidget(headingSymbol);
    heading->addWidget(headingText);
    heading->addStretch(1);
    column->addLayout(heading);

    // Explanation: wraps over as many lines as it needs.
    auto* explanation = new QLabel(localized(Presentation::kExplanation), this);
    explanation->setObjectName(QStringLiteral("diagnostics-explanation"));
    explanation->setWordWrap(true);
    explanation->setFont(designFont(12));
    QPalette secondary = explanation->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    explanation->setPalette(secondary);
    // With this policy the size hint is the minimum height, so the layout does not squeeze the
    // wrapped lines.
    explanation->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    column->addWidget(explanation);

    // The consent choice.
    auto* consentTitle = new QLabel(localized(Presentation::kConsentTitle), this);
    consentTitle->setFont(designControlFont());
    column->addWidget(consentTitle);
    m_denied = new QRadioButton(localized(Presentation::kConsentDenied), this);
    m_denied->setObjectName(QStringLiteral("diagnostics-consent-denied"));
    m_granted = new QRadioButton(localized(Presentation::kConsentGranted), this);
    m_granted->setObjectName(QStringLiteral("diagnostics-consent-granted"));
    // The group is exclusive by default: checking one option unchecks the other, and refresh
    // relies on that.
    auto* group = new QButtonGroup(this);
    group->addButton(m_denied);
    group->addButton(m_granted);
    for (QRadioButton* option : {m_denied, m_granted}) {
        option->setFont(designControlFont());
        // A screen reader reads each option on its own, so the question is put in front of the
        // answer.
        option->setAccessibleName(consentTitle->text() + QStringLiteral(": ") + option->text());
        column->addWidget(option);
    }
    // Clicked is emitted for user actions and not by setChecked, so refresh can move the selection
    // without coming back into chooseConsent.
    connect(m_denied, &QRadioButton::clicked, this, [this] { chooseConsent(TelemetryConsent::denied); });
    connect(m_granted, &QRadioButton::clicked, this, [this] { chooseConsent(TelemetryConsent::granted); });

    // State line and actions.
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    m_stateSymbol = new QLabel(this);
    m_stateText = new QLabel(this);
    m_stateText->setObjectName(QStringLiteral("diagnostics-state"));
    m_stateText->setFont(designControlFont());
    m_export = new QPushButton(localized(Presentation::kExportLogs), this);
    m_export->setObjectName(QStringLiteral("diagnostics-export-logs"));
    m_send = new QPushButton(localized(Presentation::kSendQueue), this);
    m_send->setObjectName(QStringLiteral("diagnostics-send-queue"));
    for (QPushButton* button : {m_export, m_send}) {
        button->setFont(designControlFont());
        button->setAccessibleName(button->text());
        // Inside a dialog, Qt would otherwise let the Enter key press one of these buttons,
        // exporting or sending unasked.
        button->setAutoDefault(false);
    }
    row->addWidget(m_stateSymbol, 0, Qt::AlignVCenter);
    row->addWidget(m_stateText, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_export, 0, Qt::AlignVCenter);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(row);
    column->addStretch(1);

    connect(m_export, &QPushButton::clicked, this, [this] { m_exportFlow.start(); });
    connect(m_send, &QPushButton::clicked, this, [this] {
        // The state line shows the outcome; the button does not wait for it.
        m_diagnostics.flush(m_clock.now());
    });

    // Which property changed does not matter, because refresh rereads everything it shows. It
    // touches the radio buttons, the labels and the send button, so the subscription comes after
    // all of them exist.
    m_observation = m_diagnostics.observe([this](AppDiagnosticsProperty) { refresh(); });
    // The options and the state line are still blank at this point; this first call fills them
    // from the centre.
    refresh();
}

DiagnosticsConsentView::~DiagnosticsConsentView() = default;

void DiagnosticsConsentView::chooseConsent(TelemetryConsent consent) {
    // The option already shown selected: nothing changes, nothing is saved or posted.
    if (Presentation::selectedConsent(m_diagnostics.consent()) == consent) return;
    // The time comes from the injected clock, as it does for flush, so the panel never reads the
    // system time itself.
    m_diagnostics.setConsent(consent, m_clock.now());
    // The panel is redrawn from what the centre now holds, not from the argument, so the options
    // cannot drift from the stored consent.
    refresh();
}

void DiagnosticsConsentView::refresh() {
    const TelemetryConsent consent = m_diagnostics.consent();
    {
        // Both buttons are blocked because checking one also unchecks the other. The inner scope
        // ends the blocking before the rest of the panel is updated.
        const QSignalBlocker blockDenied(m_denied);
        const QSignalBlocker blockGranted(m_granted);
        // Any selection other than granted is shown as denied, so one option is marked whatever
        // the centre reports.
        const bool granted = Presentation::selectedConsent(consent) == TelemetryConsent::granted;
        QRadioButton* selected = granted ? m_granted : m_denied;
        if (!selected->isChecked()) selected->setChecked(true);
    }
    m_send->setEnabled(Presentation::canSendQueue(consent));

    const Presentation::StateLine line = Presentation::stateLine(m_diagnostics.state());
    QColor color = palette().color(QPalette::WindowText);
    // A colour given by the state line wins over its secondary flag; with neither, the normal text
    // colour stays.
    if (line.colorHex) color = designQColor(*line.colorHex);
    else if (line.secondary) color = palette().color(QPalette::PlaceholderText);
    const QString text = QString::fromStdString(line.text);
    if (m_stateText->text() != text) m_stateText->setText(text);
    m_stateText->setAccessibleName(text);
    QPalette statePalette = m_stateText->palette();
    statePalette.setColor(QPalette::WindowText, color);
    m_stateText->setPalette(statePalette);
    // The symbol is a pixmap with its colour drawn in, so it has to be made again whenever the
    // state changes, in the same colour as the text.
    m_stateSymbol->setPixmap(designSymbolPixmap(line.symbol, QSize(kSymbolSize, kSymbolSize), color, devicePixelRatioF()));
}

QtDiagnosticLogSaveLocationChooser::QtDiagnosticLogSaveLocationChooser(QWidget* parent) : m_parent(parent) {}

// Returns as soon as the dialog is open. A new file name completes with that path, an existing one
// passes the completion on to the replace question, and closing the dialog without a choice
// completes with none.
void QtDiagnosticLogSaveLocationChooser::chooseSaveLocation(const std::string& proposedFileName, Completion completion) {
    auto* dialog = new QFileDialog(m_parent);
    dialog->setObjectName(QString::fromLatin1(dialogObjectName));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog's own confirmation would run a nested event loop; ours is opened instead.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowTitle(QStringLiteral("导出诊断日志"));
    // AnyFile accepts a name that does not exist yet, which is the usual case when exporting.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QDir::home());
    dialog->selectFile(QString::fromStdString(proposedFileName));
    // Nobody keeps a pointer to the dialog; it deletes itself once closed, and the handlers below
    // go with it because it is also their context object.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is a window of its own, not a sheet over the panel.
    dialog->setWindowModality(Qt::NonModal);

    // Two handlers may answer, and they share one holder. Whichever runs first swaps the
    // completion out and leaves it empty, so the other finds nothing to call.
    auto pending = std::make_shared<Completion>(std::move(completion));
    // The window is held through a QPointer because it may be destroyed while the dialog is open;
    // the question then has no parent. The question belongs to that window and not to the dialog,
    // which would take it along when deleting itself on close.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [pending, parent = QPointer<QWidget>(m_parent)](const QString& file) {
        // The completion must be taken out before the question opens. Accepting the dialog also
        // emits finished, and with the holder still full that handler would report a cancellation
        // while the user is still deciding.
        auto done = std::exchange(*pending, {});
        if (!done) return;
        const std::filesystem::path chosen(file.toStdString());
        if (!QFileInfo::exists(file)) {
            done(chosen);
            return;
        }
        // An existing file is replaced only when the user says so; otherwise nothing happens.
        auto* confirm = new QMessageBox(QMessageBox::Warning, localized(kReplaceTitle),
                                        localized(kReplaceMessage).replace(QStringLiteral("%@"), QFileInfo(file).fileName()),
                                        QMessageBox::NoButton, parent.data());
        confirm->setObjectName(QString::fromLatin1(QtDiagnosticLogSaveLocationChooser::replaceConfirmationObjectName));
        auto* replace = confirm->addButton(localized(kReplaceAction), QMessageBox::AcceptRole);
        replace->setObjectName(QStringLiteral("diagnostics-export-replace"));
        confirm->addButton(localized(kCancelAction), QMessageBox::RejectRole)
            ->setObjectName(QStringLiteral("diagnostics-export-replace-cancel"));
        confirm->setAttribute(Qt::WA_DeleteOnClose);
        // The completion moves to a second holder owned by the question's handler, since the save
        // dialog may be gone by the time the user answers.
        auto confirmed = std::make_shared<Completion>(std::move(done));
        // The integer result is ignored because the buttons are custom ones; the clicked button is
        // compared instead. Escape or closing the box does not yield the replace button, so both
        // count as declining.
        QObject::connect(confirm, &QMessageBox::finished, confirm, [confirm, replace, confirmed, chosen](int) {
            if (auto finish = std::exchange(*confirmed, {})) {
                finish(confirm->clickedButton() == replace ? std::optional(chosen) : std::nullopt);
            }
        });
        confirm->open();
    });
    // This also runs after a file was chosen, but the holder is then empty and nothing happens. It
    // reports none when the dialog is closed without a selection.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [pending](int) {
        if (auto done = std::exchange(*pending, {})) done(std::nullopt);
    });
    dialog->open();
}

} // namespace LQBatchRename
