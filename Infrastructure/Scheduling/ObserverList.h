#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace LQBatchRename {

// One registration in an ObserverList; the list and the token share it.
struct ObserverRegistration {
    bool active = true;
};

// A registration: dropping it (or reset()) disconnects the observer, also after the list is gone.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::weak_ptr<ObserverRegistration> registration)
        : m_registration(std::move(registration)) {}
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ObservationToken(ObservationToken&& other) noexcept = default;
    ObservationToken& operator=(ObservationToken&& other) noexcept {
        if (this != &other) {
            reset();
            m_registration = std::move(other.m_registration);
        }
        return *this;
    }
    ~ObservationToken() { reset(); }

    void reset() {
        if (auto registration = m_registration.lock()) registration->active = false;
        m_registration.reset();
    }

private:
    std::weak_ptr<ObserverRegistration> m_registration;
};

// The observers of one publisher, called in registration order with what changed. Used on one
// thread (the publisher's, the main executor for view models); an observer may add or drop
// registrations while it is called: those dropped are not called again, those added are called
// from the next notification on. Every observable object of the program and of the shell uses it.
template <class Change>
class ObserverList {
public:
    using Observer = std::function<void(const Change&)>;

    [[nodiscard]] ObservationToken add(Observer observer) {
        std::erase_if(m_entries, [](const auto& entry) { return !entry->active; });
        auto entry = std::make_shared<Entry>();
        entry->observer = std::move(observer);
        m_entries.push_back(entry);
        return ObservationToken(entry);
    }

    void notify(const Change& change) const {
        const auto entries = m_entries;
        for (const auto& entry : entries) {
            if (entry->active && entry->observer) entry->observer(change);
        }
    }

    // No registration is active.
    bool empty() const {
        return std::none_of(m_entries.begin(), m_entries.end(), [](const auto& entry) { return entry->active; });
    }

private:
    struct Entry : ObserverRegistration {
        Observer observer;
    };
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace LQBatchRename
