#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {

// Named notifications without payload ("lqbatchrename.remember-parameters.did-change"), posted
// by one part of the application and observed by others.
class NotificationBroadcasting {
public:
    using Observer = std::function<void()>;

    virtual ~NotificationBroadcasting() = default;
    // Calls every observer registered for the name, on the posting thread, in registration order.
    virtual void post(std::string_view name) = 0;
    // Registers an observer; the identifier removes it again.
    virtual std::uint64_t addObserver(std::string name, Observer observer) = 0;
    // After this returns the observer is not called again (a post already under way on another
    // thread may still finish its call). Unknown identifiers are ignored.
    virtual void removeObserver(std::uint64_t id) = 0;
};

// Removes its observer when it goes out of scope, so a destroyed owner is never called back.
class NotificationObservation {
public:
    NotificationObservation() = default;
    NotificationObservation(std::shared_ptr<NotificationBroadcasting> centre, std::string name,
                            NotificationBroadcasting::Observer observer);
    NotificationObservation(const NotificationObservation&) = delete;
    NotificationObservation& operator=(const NotificationObservation&) = delete;
    NotificationObservation(NotificationObservation&& other) noexcept;
    NotificationObservation& operator=(NotificationObservation&& other) noexcept;
    ~NotificationObservation() { reset(); }
    void reset();

private:
    std::shared_ptr<NotificationBroadcasting> m_centre;
    std::uint64_t m_id = 0;
};

// The process's own notifications. Observers may post, add or remove observers from inside
// their call: the lock is never held while an observer runs.
class InProcessNotificationBroadcaster final : public NotificationBroadcasting {
public:
    void post(std::string_view name) override;
    std::uint64_t addObserver(std::string name, Observer observer) override;
    void removeObserver(std::uint64_t id) override;

private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_nextID = 1;
};

} // namespace LQBatchRename::Infrastructure
