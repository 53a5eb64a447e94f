/*
 * Checks the diagnostics panel, where a user grants or denies telemetry, sends the queue and
 * exports a log, and then the save dialog used by the export. The panel tests stand in for the
 * outside world: the transport holds its sends, the executor runs when told to, and the file
 * choice and the export wait until the test answers them. An export goes from the button to the
 * chooser, from there to the exporter, and ends as a user message. The dialog test uses the real
 * Qt chooser and finds its windows among the application's top-level widgets.
 */
#include "App/Views/Diagnostics/DiagnosticsConsentView.h"

#include "App/Diagnostics/DiagnosticsTestSupport.h"
#include "App/Diagnostics/UserMessageCenter.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Infrastructure::TelemetryConsent;
using Fakes::HeldTelemetryTransport;
using Testing::InMemoryConsentStore;
using Testing::messageCodes;

// Keeps the completion instead of calling it, so the test plays the user and decides when and what
// to answer. There is one slot: a second request overwrites an answer still pending.
class ScriptedSaveLocation final : public DiagnosticLogSaveLocationChoosing {
public:
    void chooseSaveLocation(const std::string& proposedFileName, Completion completion) override {
        proposed.push_back(proposedFileName);
        pending = std::move(completion);
    }
    std::vector<std::string> proposed;
    Completion pending;
};

// Works like the scripted chooser: the destination is recorded and the result waits for the test.
// The time it is given is not recorded.
class ScriptedExporter final : public DiagnosticLogExporting {
public:
    void exportLog(const std::filesystem::path& destination, Clock::TimePoint, Completion completion) override {
        destinations.push_back(destination);
        pending = std::move(completion);
    }
    std::vector<std::filesystem::path> destinations;
    Completion pending;
};

// The clock, executor, chooser and exporter are declared before the centre, flow and view that
// receive them. Destruction runs the other way, so the view goes first, then the flow, then the
// centre.
class DiagnosticsConsentViewTest : public ::testing::Test {
protected:
    DiagnosticsConsentViewTest() { Testing::qtTestApplication(); }

    // Builds the chain in order of need: store, centre, flow, view. This is not done in the
    // constructor because the stored consent differs between tests and has to be in place before
    // the centre is made. Each test calls it once.
    void show(TelemetryConsent stored) {
        store = std::make_shared<InMemoryConsentStore>(stored);
        center = std::make_unique<AppDiagnosticsCenter>(
            executor, AppDiagnosticsPolicy(Infrastructure::TelemetryHTTPSDestination("https://t.example.com/e")), transport,
            store, messages);
        flow = std::make_unique<AppDiagnosticLogExportFlow>(clock, chooser, exporter, messages);
        view = std::make_unique<DiagnosticsConsentView>(*center, clock, *flow);
        view->resize(560, 260);
        view->show();
    }
    template <class T>
    T* child(const char* name) const {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The layout follows changed texts once events are processed, as in the application.
    void saveScreenshot(const QString& path) const {
        QCoreApplication::processEvents();
        view->grab().save(path);
    }
    QString stateText() const { return child<QLabel>("diagnostics-state")->text(); }
    QPushButton* sendButton() const { return child<QPushButton>("diagnostics-send-queue"); }

    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor executor;
    std::shared_ptr<HeldTelemetryTransport> transport = std::make_shared<HeldTelemetryTransport>();
    std::shared_ptr<InMemoryConsentStore> store;
    std::shared_ptr<AppUserMessageCenter> messages = std::make_shared<AppUserMessageCenter>(8, 15);
    ScriptedSaveLocation chooser;
    ScriptedExporter exporter;
    std::unique_ptr<AppDiagnosticsCenter> center;
    std::unique_ptr<AppDiagnosticLogExportFlow> flow;
    std::unique_ptr<DiagnosticsConsentView> view;
};

TEST_F(DiagnosticsConsentViewTest, UnknownConsentShowsNotSendingAndDisablesSending) {
    show(TelemetryConsent::unknown);
    EXPECT_EQ(view->objectName(), QStringLiteral("diagnostics-consent"));
    // A consent that was never given is presented as a refusal, so nothing looks enabled before
    // the user has chosen.
    EXPECT_TRUE(child<QRadioButton>("diagnostics-consent-denied")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("diagnostics-consent-granted")->isChecked());
    EXPECT_EQ(stateText(), QStringLiteral("未启用"));
    EXPECT_FALSE(sendButton()->isEnabled());
    EXPECT_TRUE(child<QPushButton>("diagnostics-export-logs")->isEnabled());
    EXPECT_EQ(child<QLabel>("diagnostics-heading")->font().pixelSize(), 15);
    EXPECT_TRUE(child<QLabel>("diagnostics-explanation")->wordWrap());

    // The option already shown selected changes nothing.
    child<QRadioButton>("diagnostics-consent-denied")->click();
    // Neither a save nor a message: choosing the current option again must not turn "unknown" into
    // a stored refusal.
    EXPECT_TRUE(store->saves.empty());
    EXPECT_TRUE(messages->messages().empty());
    saveScreenshot(Testing::screenshotPath(QStringLiteral("diagnostics-consent-unknown.png")));
}

TEST_F(DiagnosticsConsentViewTest, ChoosingAnOptionSavesItAndTheStateFollows) {
    show(TelemetryConsent::unknown);
    child<QRadioButton>("diagnostics-consent-granted")->click();
    EXPECT_EQ(store->saves, std::vector{TelemetryConsent::granted});
    EXPECT_EQ(stateText(), QStringLiteral("已启用"));
    EXPECT_TRUE(sendButton()->isEnabled());

    // The state text follows the queue at once; the executor is not run in between.
    center->record(AppTelemetryEvent::appLaunch, "started", clock.now());
    EXPECT_EQ(stateText(), QStringLiteral("待发送 1 项"));

    child<QRadioButton>("diagnostics-consent-denied")->click();
    EXPECT_EQ(store->saves, (std::vector{TelemetryConsent::granted, TelemetryConsent::denied}));
    EXPECT_EQ(stateText(), QStringLiteral("未启用"));
    EXPECT_FALSE(sendButton()->isEnabled());
    EXPECT_EQ(center->queuedCount(clock.now()), 0) << "what was queued is dropped";
    // One message for each real change, in order.
    EXPECT_EQ(messageCodes(*messages), (std::vector<std::string>{"telemetry_enabled", "telemetry_disabled"}));
}

TEST_F(DiagnosticsConsentViewTest, SendingShowsTheOutcome) {
    show(TelemetryConsent::granted);
    center->record(AppTelemetryEvent::appLaunch, "started", clock.now());
    center->record(AppTelemetryEvent::updateCheck, "current", clock.now());
    EXPECT_EQ(stateText(), QStringLiteral("待发送 2 项"));

    QTest::mouseClick(sendButton(), Qt::LeftButton);
    ASSERT_EQ(transport->sendCount(), 1u);
    // Refuses the first send, index 0. The two events stay queued, and the next click sends them
    // again as index 1.
    Testing::refuse(*transport, 0);
    // The transport's answer reaches the panel through the main executor, so the text does not
    // change before this runs.
    executor.runAll();
    EXPECT_EQ(stateText(), QStringLiteral("发送失败，已保留在有界内存队列"));
    saveScreenshot(Testing::screenshotPath(QStringLiteral("diagnostics-consent-deferred.png")));

    QTest::mouseClick(sendButton(), Qt::LeftButton);
    ASSERT_EQ(transport->sendCount(), 2u);
    transport->answer(1);
    executor.runAll();
    // Still two items: the refused attempt neither lost the events nor counted them twice.
    EXPECT_EQ(stateText(), QStringLiteral("已发送 2 项"));
    saveScreenshot(Testing::screenshotPath(QStringLiteral("diagnostics-consent-sent.png")));
}

TEST_F(DiagnosticsConsentViewTest, ExportProposesTheFileNameAndPostsTheOutcome) {
    // Set before the click, because the proposed name carries the clock's time. 07:05:30 appears
    // as 07-05-30, without the colons that some file systems refuse in names.
    clock.set(Clock::TimePoint(std::chrono::seconds(1'741'503'930))); // 2025-03-09 07:05:30 UTC
    show(TelemetryConsent::unknown);
    QTest::mouseClick(child<QPushButton>("diagnostics-export-logs"), Qt::LeftButton);
    EXPECT_EQ(chooser.proposed, std::vector<std::string>{"LQBatchRename-Diagnostics-2025-03-09T07-05-30Z.log"});
    // Takes the completion out and empties the slot before calling it, so one answer belongs to
    // one click and a request made from inside the call would not be wiped afterwards. No path
    // means the user cancelled, and the exporter is then left alone.
    std::exchange(chooser.pending, {})(std::nullopt);
    EXPECT_TRUE(messages->messages().empty()) << "a cancelled choice posts nothing";

    QTest::mouseClick(child<QPushButton>("diagnostics-export-logs"), Qt::LeftButton);
    std::exchange(chooser.pending, {})(std::filesystem::path("/tmp/chosen.log"));
    ASSERT_EQ(exporter.destinations, std::vector<std::filesystem::path>{"/tmp/chosen.log"});
    // Reports success, which posts the first message of this test; the cancelled round before it
    // added none.
    std::exchange(exporter.pending, {})(true);
    ASSERT_EQ(messages->messages().size(), 1u);
    EXPECT_EQ(messages->messages()[0].title, "日志已导出");

    QTest::mouseClick(child<QPushButton>("diagnostics-export-logs"), Qt::LeftButton);
    std::exchange(chooser.pending, {})(std::filesystem::path("/tmp/chosen.log"));
    std::exchange(exporter.pending, {})(false);
    // Reads the newest message, since the one from the successful export is still in the list.
    EXPECT_EQ(messages->messages().back().title, "日志导出失败");
}

// ---- The save dialog ----

QFileDialog* openDialog() {
    // The chooser keeps its dialog to itself, so it is searched for by type and object name. The
    // visibility check passes over a dialog that was closed earlier but not deleted yet.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget);
            dialog && dialog->isVisible() &&
            dialog->objectName() == QLatin1String(QtDiagnosticLogSaveLocationChooser::dialogObjectName)) {
            return dialog;
        }
    }
    return nullptr;
}

// The same search for the question about replacing a file, which is a window separate from the
// file dialog.
QMessageBox* openConfirmation() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() &&
            box->objectName() == QLatin1String(QtDiagnosticLogSaveLocationChooser::replaceConfirmationObjectName)) {
            return box;
        }
    }
    return nullptr;
}

TEST(QtDiagnosticLogSaveLocationChooser, AnswersOnceWithThePathNoneOrAfterConfirmingAReplacement) {
    Testing::qtTestApplication();
    TestSupport::TemporaryFolder folder;
    QtDiagnosticLogSaveLocationChooser chooser;
    std::vector<std::optional<std::filesystem::path>> answers;
    // Gathers the answers of all the rounds in one list, so its length shows whether a round
    // answered twice or not at all.
    const auto record = [&](std::optional<std::filesystem::path> path) { answers.push_back(std::move(path)); };

    chooser.chooseSaveLocation("LQBatchRename-Diagnostics-x.log", record);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // A native dialog would not be made of Qt widgets, and the test could not operate it.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(answers.empty()) << "nothing is answered inside the call";
    dialog->reject();
    // Lets posted work run before the answers are counted; a rejected dialog has to give one
    // answer without a path.
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);

    const std::string fresh = folder / "fresh.log";
    chooser.chooseSaveLocation("ignored.log", record);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(fresh));
    // QFileDialog makes accept protected, while QDialog has it public. The call is virtual, so the
    // cast gets past the access check and still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::filesystem::path(fresh));

    const std::string existing = folder / "existing.log";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a dialog looks for it.
    std::ofstream(existing) << "kept";
    // Declines first and agrees second. Both rounds need the file to exist, as the question is not
    // asked for a new name.
    for (const bool replace : {false, true}) {
        chooser.chooseSaveLocation("ignored.log", record);
        dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(existing));
        static_cast<QDialog*>(dialog)->accept();
        QCoreApplication::processEvents();
        const std::size_t before = answers.size();
        QMessageBox* confirmation = openConfirmation();
        ASSERT_NE(confirmation, nullptr) << "an existing file is not replaced without asking";
        EXPECT_EQ(answers.size(), before);
        auto* button = confirmation->findChild<QPushButton*>(replace ? QStringLiteral("diagnostics-export-replace")
                                                                     : QStringLiteral("diagnostics-export-replace-cancel"));
        ASSERT_NE(button, nullptr);
        button->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(answers.size(), before + 1);
        // Agreeing gives the chosen path; declining gives the same empty answer as closing the
        // dialog, so the caller has one kind of cancellation to handle.
        EXPECT_EQ(answers.back(), replace ? std::optional(std::filesystem::path(existing)) : std::nullopt);
    }
}

} // namespace
} // namespace LQBatchRename
