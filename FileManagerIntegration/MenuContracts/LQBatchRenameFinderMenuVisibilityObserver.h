#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace LQBatchRename {

// Port: tells the application's settings that the menu flag of the app group may have changed,
// whoever wrote it (this process, the file-manager helper or another instance). The observer then
// reads the flag afresh with LQBatchRenameFinderMenuVisibility::isEnabled.
class FinderMenuVisibilityObserving {
public:
    using Observer = std::function<void()>;
    virtual ~FinderMenuVisibilityObserving() = default;
    // Starts calling `observer` after each change, on a thread of the implementation's own (hop to
    // the main executor from there). One observation at a time: a second start while one runs is
    // refused. False when the observation cannot be set up.
    virtual bool start(Observer observer) = 0;
    // Ends the observation and waits until the observer is not running; no call follows. Never
    // called from inside the observer. Does nothing when nothing runs.
    virtual void stop() = 0;
};

// Watches the folder of the app group's defaults suite with inotify for the suite file being
// replaced (the store writes by atomic rename), written in place, removed or moved away. One
// inotify descriptor, one wake-up descriptor and one thread per observation, all released by stop()
// and by the destructor. The folder is created (0700, as the store makes it) when missing; when it
// is removed while watched, the observer is told and the watch is set up again on a new folder.
class InotifyFinderMenuVisibilityObserver final : public FinderMenuVisibilityObserving {
public:
    // `suiteFilePath`: the absolute path of the suite file, as UserDefaultsFileStore::suitePath gives it.
    explicit InotifyFinderMenuVisibilityObserver(std::string suiteFilePath);
    // The suite of the app group `appGroupIdentifier` (one plain path component).
    static std::unique_ptr<InotifyFinderMenuVisibilityObserver> forAppGroup(std::string_view appGroupIdentifier);
    ~InotifyFinderMenuVisibilityObserver() override;
    InotifyFinderMenuVisibilityObserver(const InotifyFinderMenuVisibilityObserver&) = delete;
    InotifyFinderMenuVisibilityObserver& operator=(const InotifyFinderMenuVisibilityObserver&) = delete;

    bool start(Observer observer) override;
    void stop() override;

private:
    void run(int inotifyFD, int wakeFD, int watch, const Observer& observer) const;

    std::string m_folder;
    std::string m_fileName;
    std::mutex m_mutex;
    std::thread m_thread;
    int m_inotifyFD = -1;
    int m_wakeFD = -1;
};

} // namespace LQBatchRename
