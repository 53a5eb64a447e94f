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
    // Hands an accepted address to the desktop; QDesktopServices::openUrl by default.
    using Opener = std::function<bool(const QUrl& url)>;

    explicit QtUtilityBrowser(MainExecutor& mainExecutor, Opener opener = {});

    // Whether the address may be handed to the desktop.
    static bool isBrowserAddress(const QUrl& url);

    bool open(const std::string& url, std::string_view source) override;
    // Opens at once; the completion follows on a later turn of the main executor.
    void openAsync(const std::string& url, std::string_view source, std::function<void(bool)> completion) override;

private:
    MainExecutor& m_mainExecutor;
    Opener m_opener;
};

} // namespace LQBatchRename::Views
