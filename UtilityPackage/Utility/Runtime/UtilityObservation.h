#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Utility {

struct UtilityObserverEntryState {
    bool active = true;
};

// A registration: dropping it (or reset()) disconnects the observer, also after the observed
// object is gone. A view owns one per subscription.
class UtilityObservationToken {
public:
    UtilityObservationToken() = default;
    explicit UtilityObservationToken(std::weak_ptr<UtilityObserverEntryState> entry) : m_entry(std::move(entry)) {}
    UtilityObservationToken(const UtilityObservationToken&) = delete;
    UtilityObservationToken& operator=(const UtilityObservationToken&) = delete;
    UtilityObservationToken(UtilityObservationToken&& other) noexcept = default;
    UtilityObservationToken& operator=(UtilityObservationToken&& other) noexcept {
        if (this != &other) {
            reset();
            m_entry = std::move(other.m_entry);
        }
        return *this;
    }
    ~UtilityObservationToken() { reset(); }

    void reset() {
        if (auto entry = m_entry.lock()) entry->active = false;
        m_entry.reset();
    }

private:
    std::weak_ptr<UtilityObserverEntryState> m_entry;
};

// The observers of one object, called in registration order on the main executor. An observer
// may register or drop observers from inside its call; one dropped during a notification is not
// called again.
template <class Change>
class UtilityObserverList {
public:
    using Observer = std::function<void(const Change&)>;

    UtilityObservationToken add(Observer observer) {
        prune();
        auto entry = std::make_shared<Entry>();
        entry->observer = std::move(observer);
        m_entries.push_back(entry);
        return UtilityObservationToken(std::weak_ptr<UtilityObserverEntryState>(entry));
    }

    void notify(const Change& change) const {
        const auto entries = m_entries; // observers may add or drop registrations
        for (const auto& entry : entries) {
            if (entry->active) entry->observer(change);
        }
    }

private:
    struct Entry : UtilityObserverEntryState {
        Observer observer;
    };
    void prune() {
        std::erase_if(m_entries, [](const std::shared_ptr<Entry>& entry) { return !entry->active; });
    }
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace Utility
