#include "EndToEndApplication.h"

#include "App/Documents/ExtractionDocumentRouterV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/Views/RuleEditorView/RuleEditorAssembly.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/NotificationBroadcasting.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"

#include <QApplication>
#include <QVBoxLayout>

#include <filesystem>

namespace LQBatchRename::Testing {

struct EndToEndApplication::Parts {
    std::shared_ptr<MainExecutor> executor;
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<Infrastructure::InProcessNotificationBroadcaster> notifications =
        std::make_shared<Infrastructure::InProcessNotificationBroadcaster>();
    std::shared_ptr<Fakes::RecordingFileManager> fileManager = std::make_shared<Fakes::RecordingFileManager>(true);
    std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants =
        std::make_shared<Infrastructure::InMemoryProcessingDestinationGrantStoreV1>();
    QtWorkspaceItemChooser chooser;
    std::unique_ptr<MainWorkspaceViewModel> workspace;
    std::optional<AppOperationCompositionV1> operationComposition;
    std::unique_ptr<AppOperationWorkspaceViewModel> operations;
    std::unique_ptr<QWidget> window;
    MainWorkspaceView* workbench = nullptr;
};

EndToEndApplication::EndToEndApplication() : m(std::make_unique<Parts>()) {
    QApplication& application = qtTestApplication();
    m->executor = std::make_shared<Views::QtMainExecutor>(&application);

    MainWorkspaceViewModelEnvironment environment = MainWorkspaceViewModelEnvironment::standard(m->executor,
                                                                                                 m->notifications);
    environment.fileManager = m->fileManager;
    m->workspace = std::make_unique<MainWorkspaceViewModel>(
        BatchRenameCore::RulePipelineProcessor(), WorkspaceActionRouter{}, BatchRenameCore::RenameDiagnosticsV1::disabled(),
        /*requiresSourceParentAuthorization=*/false, nullptr, std::nullopt, environment);

    AppOperationCompositionOptionsV1 options = AppOperationCompositionOptionsV1::standard(m->executor);
    options.destinationGrantStore = m->destinationGrants;
    std::filesystem::create_directories(options.dataDirectory + "/" + AppOperationCompositionV1::journalFolderName);
    std::filesystem::create_directories(options.dataDirectory + "/" + AppOperationCompositionV1::evidenceFolderName);
    m->operationComposition.emplace(AppOperationCompositionV1::make(options));
    m->operations = std::make_unique<AppOperationWorkspaceViewModel>(
        *m->workspace, m->operationComposition->runtime(), m->operationComposition->relaunchRecoveryInspector(),
        BatchRenameCore::RenameDiagnosticsV1::disabled(), ExtractionOperationDiagnosticsV1([](const ExtractionOperationEventV1&) {}),
        std::nullopt, m->destinationGrants, AppOperationWorkspaceViewModelEnvironment::standard(m->executor));
    auto store = std::make_shared<ProductDocumentOutputStoreV1>();
    m->operations->installExtractionExport(
        std::make_shared<ExtractionDocumentRouterV1>(ExtractionDocumentBridgeV1{},
                                                     SupportedDocumentOutputPipelineFactoryV1::make(store, store, store),
                                                     BatchRenameCore::RenameDiagnosticsV1::disabled()),
        store);

    RuleEditorEnvironment ruleEditor;
    ruleEditor.mainExecutor = m->executor;
    ruleEditor.clock = m->clock;
    ruleEditor.fileManager = m->fileManager;
    m->window = std::make_unique<QWidget>();
    m->window->resize(1200, 800);
    auto* column = new QVBoxLayout(m->window.get());
    column->setContentsMargins(0, 0, 0, 0);
    m->workbench = new MainWorkspaceView(
        *m->workspace, m->chooser, MainWorkspaceViewOptions{false, false, QStringLiteral("批量助手")},
        mainWorkspacePanelMakers(*m->workspace, *m->executor, m->chooser, *m->fileManager, std::move(ruleEditor)),
        m->window.get());
    column->addWidget(m->workbench);
    m->window->show();
}

EndToEndApplication::~EndToEndApplication() {
    m->chooser.closePanel();
    m->window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m->operations.reset();
    m->workspace.reset();
    // Tasks posted for the view models that are gone are dropped with nothing to run on.
    QCoreApplication::processEvents();
}

QWidget& EndToEndApplication::window() const { return *m->window; }
MainWorkspaceView& EndToEndApplication::workbench() const { return *m->workbench; }
MainWorkspaceViewModel& EndToEndApplication::workspace() const { return *m->workspace; }

} // namespace LQBatchRename::Testing
