#pragma once

#include "FileManagerIntegration/MenuHelper/LQBatchRenameFinderSync.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRenameFinderSync {

class FinderIntegrationInstaller;

// The helper's command line, as the file managers call it:
//
//   lqbatchrename-finder menu [--null-stdin] [--] PATH...
//       The menu for the selection, one JSON object per line: first {"menu":<title>[,"icon":<file>]},
//       then {"command":<raw value>,"title":<title>} per command. Nothing when no menu is offered.
//   lqbatchrename-finder run COMMAND [--null-stdin] [--uris] [--] PATH...
//       Runs the command (a raw value, or a menu title) for the selection.
//   lqbatchrename-finder visible
//       Exit status 0 while the menu is shown, 1 while it is hidden.
//   lqbatchrename-finder --install-integration | --remove-integration | --sync-integration
//
// With --uris each argument after the options is a local file URI ("file://" with an empty or
// "localhost" host, percent escapes decoded); any other text is refused (status 2).
// With --null-stdin the paths are read from standard input, each ended by a NUL byte (no limit
// from the argument list), after any given as arguments. Relative paths are taken from the
// working folder; a path naming a folder is handed over in directory form. An empty path is
// refused before anything is written (status 2). A path that is not valid UTF-8 is left out of a
// `run` (the rest is handed over and the command URL carries how many were left out; with none left
// the application is still opened to say so) and refused by `menu` (status 2).
struct FinderHelperCommandLineServices {
    std::function<LQBatchRenameFinderSync(FinderSyncControlling& controller)> makePrincipal;
    std::function<FinderIntegrationInstaller()> makeInstaller;
    // Whether a path names a folder (following links).
    std::function<bool(const std::string& path)> isFolder;
    std::string workingFolder;
};

inline constexpr int kFinderHelperExitSuccess = 0;
inline constexpr int kFinderHelperExitHidden = 1;
inline constexpr int kFinderHelperExitUsage = 2;
inline constexpr int kFinderHelperExitFailure = 3;
// The most bytes of paths read from standard input.
inline constexpr std::size_t kFinderHelperMaximumStandardInputBytes = 64u * 1024u * 1024u;

int runFinderHelper(const std::vector<std::string>& arguments, std::FILE* input, std::FILE* output, std::FILE* errors,
                    const FinderHelperCommandLineServices& services);

// The local path a file URI names; nothing for another scheme, a remote host, a broken escape or
// an escaped NUL.
std::optional<std::string> fileURIPath(std::string_view uri);

// The selection as the file managers' items: absolute paths, folders in directory form.
std::vector<std::string> selectionURLs(const std::vector<std::string>& paths, const std::string& workingFolder,
                                       const std::function<bool(const std::string&)>& isFolder);

} // namespace LQBatchRenameFinderSync
