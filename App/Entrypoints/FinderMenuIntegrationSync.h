#pragma once

#include <functional>
#include <mutex>
#include <optional>

namespace LQBatchRename {

class FinderMenuVisibilityObserving;

// Keeps the file-manager menus that cannot read the menu flag themselves (Dolphin, Nemo, Thunar)
// in step with it: whenever the app group's suite changes and the flag now reads otherwise than
// the last time, the helper's sync step runs once. Writes of other keys of the suite (stored
// grants, for one) run nothing.
class FinderMenuIntegrationSync {
public:
    // Reads the flag afresh (LQBatchRenameFinderMenuVisibility::isEnabled of the app group).
    using ReadFlag = std::function<bool()>;
    // Starts the helper's sync step (`lqbatchrename-finder --sync-integration`) without waiting for it.
    using RunSync = std::function<void()>;

    FinderMenuIntegrationSync(FinderMenuVisibilityObserving& observer, ReadFlag readFlag, RunSync runSync);
    ~FinderMenuIntegrationSync();
    FinderMenuIntegrationSync(const FinderMenuIntegrationSync&) = delete;
    FinderMenuIntegrationSync& operator=(const FinderMenuIntegrationSync&) = delete;

    // Takes the flag as it reads now, then follows its changes. False when the observation cannot
    // be set up.
    bool start();
    void stop();

private:
    void suiteChanged();

    FinderMenuVisibilityObserving& m_observer;
    ReadFlag m_readFlag;
    RunSync m_runSync;
    std::mutex m_mutex;
    std::optional<bool> m_lastEnabled;
};

} // namespace LQBatchRename
