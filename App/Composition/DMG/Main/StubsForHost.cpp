// Stands in for the host's pieces (the shell configuration, the composition root and the
// application delegate) until they are merged; every stub ends the program. Delete this file and
// the delegate header's line in CMakeLists.txt (target LQBatchRename) when they land.

#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"
#include "App/Shared/Host/LQBatchRenameAppDelegate.h"

#include <cstdio>
#include <cstdlib>

namespace LQBatchRename {
namespace {

[[noreturn]] void notMerged(const char* what) {
    std::fprintf(stderr, "LQBatchRename: %s is not part of this build yet.\n", what);
    std::exit(70);
}

} // namespace

Utility::UtilityConfiguration LQBatchRenameUtilityConfiguration::make(Channel) { notMerged("the shell configuration"); }

struct AppRuntimeCompositionV1::Members {};
AppRuntimeCompositionV1::AppRuntimeCompositionV1(AppDistributionChannelV1, std::shared_ptr<Utility::UtilityAppCoordinator>,
                                                 AppRuntimeCompositionEnvironment) {
    notMerged("the composition root");
}
AppRuntimeCompositionV1::~AppRuntimeCompositionV1() = default;

struct LQBatchRenameAppDelegate::QuitStop {};
LQBatchRenameAppDelegate::LQBatchRenameAppDelegate(LQBatchRenameAppDelegateEnvironment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {}
LQBatchRenameAppDelegate::~LQBatchRenameAppDelegate() = default;
void LQBatchRenameAppDelegate::configure(Utility::UtilityConfiguration, std::shared_ptr<Utility::UtilityAppCoordinator>,
                                         std::shared_ptr<AppRuntimeCompositionV1>) {
    notMerged("the application delegate");
}
void LQBatchRenameAppDelegate::applicationDidFinishLaunching() { notMerged("the application delegate"); }
void LQBatchRenameAppDelegate::openURLs(const std::vector<std::string>&) { notMerged("the application delegate"); }
bool LQBatchRenameAppDelegate::reopen() { notMerged("the application delegate"); }
void LQBatchRenameAppDelegate::applicationDidBecomeActive() { notMerged("the application delegate"); }
bool LQBatchRenameAppDelegate::shouldTerminate() { notMerged("the application delegate"); }
void LQBatchRenameAppDelegate::applicationWillTerminate() { notMerged("the application delegate"); }

} // namespace LQBatchRename
