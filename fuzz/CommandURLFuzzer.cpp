// The command URL the file-manager helper hands the application: its readers never fail, and what
// they read is written back by the URL's one writer to a URL that reads the same.

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "FuzzSupport.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UnicodeText.h"

using namespace LQBatchRename;
namespace CommandURL = LQBatchRenameFinderCommandURL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and used by both isCommand and make, so a written URL is judged against the same
    // bundle it was written for.
    static const Infrastructure::BundleInformation bundle("com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {},
                                                          "/nonexistent/bundle-info.json",
                                                          Infrastructure::LinuxFileSystemCalls::shared());
    const std::string_view url = LQFuzz::bytesOf(data, size);
    // Arbitrary input may or may not be a command, so the answer is ignored. The readers run
    // without an Expecting wrapper, so no exception is tolerated from them.
    CommandURL::isCommand(bundle, url);
    const auto requestID = CommandURL::requestID(url);
    const auto command = CommandURL::command(url);
    const std::vector<std::string> paths = CommandURL::paths(url);
    // Checked even when the request ID or command is absent. A Linux path cannot contain NUL,
    // which ends the string in system calls.
    for (const std::string& path : paths)
        LQFuzz::require(BatchRenameCore::UnicodeText::isValidUTF8(path) && path.find('\0') == std::string::npos,
                        "a path read from a command URL is not UTF-8 without NUL");
    // Writing needs both values, but the paths may be empty, and the writer must accept that too.
    if (requestID && command) {
        const auto written = CommandURL::make(bundle, *requestID, *command, paths);
        LQFuzz::require(written.has_value(), "the writer refused what the readers read");
        LQFuzz::require(CommandURL::isCommand(bundle, *written), "a written command URL is not a command");
        LQFuzz::require(CommandURL::requestID(*written) == requestID && CommandURL::command(*written) == command &&
                            CommandURL::paths(*written) == paths,
                        "a command URL does not read back what was written");
    }
    return 0;
}
