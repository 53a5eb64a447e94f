/*
 * Builds the file-manager intake from the program's long-lived objects and returns it behind the
 * receiver interface. The intake works on the composition's workspace and settings, runs through
 * the services' executor, and reaches the main window through the delegate. One shared block holds
 * the intake together with the bundle and containers it was given, and the returned pointer keeps
 * that whole block alive.
 */
#include "App/Composition/Program/Main/FinderIntakeWiring.h"

#include "App/Composition/Program/LQBatchRenameDesktopServices.h"
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Shared/Host/LQBatchRenameAppDelegate.h"
#include "App/Shared/Host/LQBatchRenameFinderIntake.h"
#include "App/Shared/Host/LQBatchRenameFinderIntakePorts.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/Diagnostics/RenameDiagnosticOSLogReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticSuccessSamplerV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UUID.h"

#include <QPointer>

#include <utility>

namespace LQBatchRename {
namespace {

// What the intake reads through and must outlive it: the program's bundle and the app group's
// containers.
struct FinderIntakeSources {
    Infrastructure::BundleInformation bundle =
        Infrastructure::BundleInformation::application(Infrastructure::LinuxFileSystemCalls::shared());
    Infrastructure::XDGAppGroupContainers containers{Infrastructure::LinuxFileSystemCalls::shared()};
    // Declared last so that it is destroyed first, while the bundle and the containers still
    // exist.
    std::shared_ptr<LQBatchRenameFinderIntake> intake;
};

} // namespace

// The composition's settings and the services' clock are dereferenced here, so both must be set
// before the call. The clock is also handed on as a plain pointer that shares no ownership, so it
// has to outlive the receiver.
std::shared_ptr<FinderCommandReceiving> makeFinderCommandReceiver(AppRuntimeCompositionV1& composition,
                                                                  LQBatchRenameAppDelegate& delegate,
                                                                  LQBatchRenameDesktopServices& services,
                                                                  std::shared_ptr<Infrastructure::DiagnosticLogSink> log) {
    // On the heap from the start, so the bundle and containers keep their addresses after this
    // function returns. The intake gets no owning pointer to this block, which would form a cycle
    // and keep both alive for good.
    auto sources = std::make_shared<FinderIntakeSources>();
    // A bundle without an identifier logs under the receiver's default subsystem instead of an
    // empty name.
    const std::string subsystem =
        sources->bundle.identifier().empty()
            ? std::string(Infrastructure::RenameDiagnosticOSLogReceiverV1::defaultSubsystem)
            : sources->bundle.identifier();
    // Turns null when the delegate is destroyed, so the two window callbacks below can be kept
    // longer than the delegate.
    const QPointer<LQBatchRenameAppDelegate> weakDelegate(&delegate);
    sources->intake = makeLQBatchRenameFinderIntake(LQBatchRenameFinderIntakeComponents{
        .mainBundle = sources->bundle,
        .workspace = composition.workspace(),
        .settings = *composition.settings(),
        .mainExecutor = services.mainExecutor,
        .diagnostics = BatchRenameCore::RenameDiagnosticsV1(std::make_shared<Infrastructure::RenameDiagnosticOSLogReceiverV1>(
            subsystem, std::string(Infrastructure::RenameDiagnosticOSLogReceiverV1::renameDiagnosticsCategory),
            std::make_shared<BatchRenameCore::RenameDiagnosticSuccessSamplerV1>(20, 100), std::move(log))),
        .presentMainWindow =
            [weakDelegate] {
                // With the delegate gone the request is dropped, and the mainWindow callback
                // likewise answers null.
                if (weakDelegate) weakDelegate->presentFinderCommandWindow();
            },
        .mainWindow = [weakDelegate]() -> QWidget* { return weakDelegate ? weakDelegate->homeWindow() : nullptr; },
        .handoffFiles = {sources->containers, Infrastructure::LinuxFileSystemCalls::shared(), *services.clock},
        .authorizationEnvironment = {nullptr, nullptr, services.clock.get(), &Infrastructure::LinuxFileSystemCalls::shared()},
    });
    // The bundle and the containers go with the intake.
    return finderCommandReceiver(std::shared_ptr<LQBatchRenameFinderIntake>(sources, sources->intake.get()));
}

} // namespace LQBatchRename
