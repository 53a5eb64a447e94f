#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace LQBatchRename {

namespace Infrastructure {
class FileSystemCalling;
} // namespace Infrastructure

// The alert that explains how the file-manager menu gets switched on, as plain texts: the view
// shows it without a nested event loop (open() and a callback).
struct FinderExtensionGuideAlert {
    std::string title;          // "settings.finder-extension-guide.title"
    std::string message;        // "settings.finder-extension-guide.message" with the product name
    std::string confirmTitle;   // "action.confirm", the first button
    std::string cancelTitle;    // "action.cancel"
    friend bool operator==(const FinderExtensionGuideAlert&, const FinderExtensionGuideAlert&) = default;
};

// Port: shows the guide alert. `completion` runs once, on the main thread, with true when the
// confirm button closed the alert and false otherwise (cancel, Escape, the window closed).
class FinderExtensionGuidePresenting {
public:
    virtual ~FinderExtensionGuidePresenting() = default;
    virtual void present(const FinderExtensionGuideAlert& alert, std::function<void(bool accepted)> completion) = 0;
};

// What one install or sync of the file-manager integration came to: success, or the first file
// that could not be written or removed, said for the user.
struct FinderIntegrationOutcome {
    bool succeeded = true;
    std::string failureMessage; // empty on success
    friend bool operator==(const FinderIntegrationOutcome&, const FinderIntegrationOutcome&) = default;
};

// Port: the file-manager integration of this user (the helper's per-user files: the Nautilus
// extension, the static menus of Dolphin, Nemo and Thunar, the application's .desktop file).
class FinderIntegrationInstalling {
public:
    virtual ~FinderIntegrationInstalling() = default;
    // Whether the integration files are installed for this user; blocks only for a few file checks.
    virtual bool isInstalled() = 0;
    // Installs them for this user without blocking the caller; `completion` runs on the main
    // executor with the outcome.
    virtual void install(std::function<void(FinderIntegrationOutcome)> completion) = 0;
    // Brings the integration in step with the stored menu flag: every file of it written (naming
    // this program's helper) while it says shown, every one removed while it says hidden. Without
    // blocking; `completion` as above.
    virtual void sync(std::function<void(FinderIntegrationOutcome)> completion) = 0;
};

// The operations behind the guide that do not need the views.
namespace LQBatchRenameFinderExtensionEnableGuide {

// The alert for `productName`: the key texts of the "Localizable" table (the key itself where the
// table has none), the message a format receiving the product name.
FinderExtensionGuideAlert alert(std::string_view productName);

// "finder-extension-enable-guide-presented.direct.v1", set true in the standard defaults once the user
// accepts the guide; nothing reads it back.
inline constexpr std::string_view presentedKey = "finder-extension-enable-guide-presented.direct.v1";

} // namespace LQBatchRenameFinderExtensionEnableGuide

// What the user reads when a step of the integration failed: the file and the cause in words,
// and what to do. `kind` is a FinderIntegrationError case name (its what()).
std::string finderIntegrationFailureMessage(std::string_view kind, std::string_view path, int errnoValue);

// The helper's per-user integration, written in this process by the helper's own installer (so
// every failure comes back with its file and cause) on a worker thread of its own: requests run
// one after the other, in order. The files name the helper at `helperPath`. Installed means the
// application's .desktop file and the Nautilus extension of this user exist under $XDG_DATA_HOME
// (~/.local/share when unset, empty or relative).
class HelperFinderIntegrationInstaller final : public FinderIntegrationInstalling {
public:
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    // `helperPath`: the helper's absolute executable path. The installer reaches the disk through
    // `calls`, which must outlive it.
    HelperFinderIntegrationInstaller(std::shared_ptr<MainExecutor> executor, std::string helperPath,
                                     Environment environment, Infrastructure::FileSystemCalling& calls);
    // Finishes the request that runs; the completions of the others are dropped.
    ~HelperFinderIntegrationInstaller() override;
    HelperFinderIntegrationInstaller(const HelperFinderIntegrationInstaller&) = delete;
    HelperFinderIntegrationInstaller& operator=(const HelperFinderIntegrationInstaller&) = delete;

    bool isInstalled() override;
    void install(std::function<void(FinderIntegrationOutcome)> completion) override;
    void sync(std::function<void(FinderIntegrationOutcome)> completion) override;

    // The files whose presence counts as installed.
    std::string applicationDesktopPath() const;
    std::string nautilusExtensionPath() const;

private:
    struct Shared;
    void enqueue(bool fullInstall, std::function<void(FinderIntegrationOutcome)> completion);

    std::shared_ptr<MainExecutor> m_executor;
    std::string m_helperPath;
    Environment m_environment;
    Infrastructure::FileSystemCalling* m_calls;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace LQBatchRename
