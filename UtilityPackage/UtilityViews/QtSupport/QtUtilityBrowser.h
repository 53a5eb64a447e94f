#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"

#include <functional>

class QUrl;

namespace LQBatchRename::Views {

// The shell's browser: hands web and mail addresses to the desktop's default handler
// (QDesktopServices). Only absolute http and https addresses with a host and mailto addresses
// with a recipient go out; any other address (a file, a script, another program's scheme, a
// relative or malformed text) is refused and logged with its scheme and the caller's source tag,
// never with the address itself. Main thread only.
class QtUtilityBrowser final : public Utility::UtilityBrowser {
public:
    // What is told when an accepted address could not be shown: no program took it (the address).
    using Failure = std::function<void(const std::string& url)>;
    // Hands an accepted address to the desktop; answers false when nothing could take it, and may
    // report a later failure through `failed` (the desktop's opener ran but found no browser). By
    // default xdg-open, whose failure is reported when it ends, else QDesktopServices::openUrl.
    using Opener = std::function<bool(const QUrl& url, const std::function<void()>& failed)>;

    explicit QtUtilityBrowser(MainExecutor& mainExecutor, Opener opener = {}, Failure failure = {});

    // Whether the address may be handed to the desktop.
    static bool isBrowserAddress(const QUrl& url);

    bool open(const std::string& url, std::string_view source) override;
    // Opens at once; the completion follows on a later turn of the main executor.
    void openAsync(const std::string& url, std::string_view source, std::function<void(bool)> completion) override;

private:
    MainExecutor& m_mainExecutor;
    Opener m_opener;
    Failure m_failure;
};

} // namespace LQBatchRename::Views
