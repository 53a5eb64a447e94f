#pragma once

#include "App/Diagnostics/AppDiagnosticLogExport.h"
#include "App/Diagnostics/AppDiagnosticsCenter.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace LQBatchRename {

class Clock;

// The panel in which the user decides whether anonymous diagnostics may be sent, sees what the
// diagnostics centre is doing, exports the recent local log and sends the queue at once. It
// observes the centre and holds nothing of its own: the radio options call setConsent, "立即发送队列"
// flushes, "导出本地日志" starts the export action. Object name "diagnostics-consent"; its
// controls are "diagnostics-consent-denied", "diagnostics-consent-granted",
// "diagnostics-state", "diagnostics-export-logs" and "diagnostics-send-queue".
class DiagnosticsConsentView final : public QWidget {
    Q_OBJECT
public:
    DiagnosticsConsentView(AppDiagnosticsCenter& diagnostics, const Clock& clock, AppDiagnosticLogExportFlow& exportFlow,
                           QWidget* parent = nullptr);
    ~DiagnosticsConsentView() override;

private:
    void refresh();
    void chooseConsent(Infrastructure::TelemetryConsent consent);

    AppDiagnosticsCenter& m_diagnostics;
    const Clock& m_clock;
    AppDiagnosticLogExportFlow& m_exportFlow;
    QRadioButton* m_denied = nullptr;
    QRadioButton* m_granted = nullptr;
    QLabel* m_stateSymbol = nullptr;
    QLabel* m_stateText = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_send = nullptr;
    AppDiagnosticsObservationToken m_observation;
};

// The save location asked through Qt's own (non-native) save dialog, a window of its own opened
// with open(): the proposed name filled in, folders may be made. Choosing a file that exists asks
// whether to replace it (a message box opened with open(), never a nested event loop); declining
// counts as cancelling. The completion runs once, with the path or none.
class QtDiagnosticLogSaveLocationChooser final : public DiagnosticLogSaveLocationChoosing {
public:
    static constexpr const char* dialogObjectName = "diagnostics-export-save-dialog";
    static constexpr const char* replaceConfirmationObjectName = "diagnostics-export-replace-confirmation";

    // `parent` (may be null) is the window the dialog belongs to.
    explicit QtDiagnosticLogSaveLocationChooser(QWidget* parent = nullptr);

    void chooseSaveLocation(const std::string& proposedFileName, Completion completion) override;

private:
    QWidget* m_parent;
};

} // namespace LQBatchRename
