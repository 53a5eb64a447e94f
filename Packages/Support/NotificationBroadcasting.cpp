/*
 * Delivers notifications by name within the process and ties a registration to an object's
 * lifetime. NotificationObservation registers in its constructor and shares ownership of the
 * centre until reset() removes the observer. The broadcaster guards its entries with one mutex,
 * which post() takes for a snapshot and again before each call.
 */
#include "Packages/Support/NotificationBroadcasting.h"

#include <algorithm>

namespace LQBatchRename::Infrastructure {

NotificationObservation::NotificationObservation(std::shared_ptr<NotificationBroadcasting> centre, std::string name,
                                                 NotificationBroadcasting::Observer observer)
    : m_centre(std::move(centre)) {
    // Without a centre m_id stays 0, which reset() reads as nothing to remove.
    if (m_centre) m_id = m_centre->addObserver(std::move(name), std::move(observer));
}

NotificationObservation::NotificationObservation(NotificationObservation&& other) noexcept
    : m_centre(std::move(other.m_centre)), m_id(other.m_id) {
    other.m_id = 0;
}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept {
    if (this != &other) {
        // The observer held so far is removed first, or it would stay registered with its
        // identifier lost.
        reset();
        m_centre = std::move(other.m_centre);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void NotificationObservation::reset() {
    if (m_centre && m_id != 0) m_centre->removeObserver(m_id);
    m_centre.reset();
    m_id = 0;
}

void InProcessNotificationBroadcaster::post(std::string_view name) {
    // Sharing the observers keeps a function alive even when it removes itself during its own
    // call.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> observers;
    {
        std::scoped_lock lock(m_mutex);
        for (const Entry& entry : m_entries) {
            if (entry.name == name) observers.emplace_back(entry.id, entry.observer);
        }
    }
    for (const auto& [registeredID, observer] : observers) {
        const std::uint64_t id = registeredID; // clang 14 cannot capture a structured binding in a lambda
        bool stillRegistered = false;
        {
            std::scoped_lock lock(m_mutex);
            // An earlier observer may have removed this one since the snapshot. Observers added
            // meanwhile are not in it and wait for the next post.
            stillRegistered = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == id; });
        }
        if (stillRegistered) (*observer)();
    }
}

std::uint64_t InProcessNotificationBroadcaster::addObserver(std::string name, Observer observer) {
    std::scoped_lock lock(m_mutex);
    const std::uint64_t id = m_nextID++;
    m_entries.push_back({id, std::move(name), std::make_shared<Observer>(std::move(observer))});
    return id;
}

void InProcessNotificationBroadcaster::removeObserver(std::uint64_t id) {
    std::scoped_lock lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.id == id; });
}

} // namespace LQBatchRename::Infrastructure
