#pragma once

#include "Packages/Support/DiagnosticLogSink.h"

#include <memory>

namespace LQBatchRename {

class AppRuntimeCompositionV1;
class FinderCommandReceiving;
class LQBatchRenameAppDelegate;
class LQBatchRenameDesktopServices;

// The file-manager intake of the application, behind the delegate's port: it imports into the
// composition's workbench, opens its settings, reads the hand-overs and stored grants of the app
// group, checks access as the user, asks through a panel and an alert on the home window and
// reports to its own diagnostics (under "rename-diagnostics", with a sampler of its own) in
// `log`. The ports live as long as the intake. Main thread only.
std::shared_ptr<FinderCommandReceiving> makeFinderCommandReceiver(AppRuntimeCompositionV1& composition,
                                                                  LQBatchRenameAppDelegate& delegate,
                                                                  LQBatchRenameDesktopServices& services,
                                                                  std::shared_ptr<Infrastructure::DiagnosticLogSink> log);

} // namespace LQBatchRename
