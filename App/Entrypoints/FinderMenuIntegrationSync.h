#pragma once

#include <functional>
#include <mutex>
#include <optional>

namespace LQBatchRename {

class FinderMenuVisibilityObserving;

// Keeps the file-manager integration in step with the menu flag: once at start (so that files an
// earlier copy of the program wrote name this one's helper, or go when the menu is off), then
// whenever the app group's suite changes and the flag now reads otherwise than the last time.
// Writes of other keys of the suite (stored grants, for one) run nothing.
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

    // Takes the flag as it reads now and runs the sync step once, then follows its changes. False
    // when the observation cannot be set up.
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
