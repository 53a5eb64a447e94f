#pragma once

// A telemetry transport for tests: every send waits until the test answers it (accepted, or failed
// with an error), from the test's thread or another one. Records each batch and its destination.

#include "Infrastructure/Telemetry/TelemetryPipeline.h"

#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace LQBatchRename::Fakes {

class HeldTelemetryTransport final : public Infrastructure::TelemetryTransporting {
public:
    void send(const std::vector<Infrastructure::SanitizedTelemetryEvent>& events,
              const Infrastructure::TelemetryHTTPSDestination& destination, Completion completion) override {
        std::scoped_lock lock(m_mutex);
        m_sends.push_back({events, destination.url(), std::move(completion)});
    }

    std::size_t sendCount() const {
        std::scoped_lock lock(m_mutex);
        return m_sends.size();
    }
    std::vector<Infrastructure::SanitizedTelemetryEvent> events(std::size_t index) const {
        std::scoped_lock lock(m_mutex);
        return m_sends.at(index).events;
    }
    std::string destination(std::size_t index) const {
        std::scoped_lock lock(m_mutex);
        return m_sends.at(index).destination;
    }
    // Answers send `index`: accepted when `error` is null, failed otherwise.
    void answer(std::size_t index, std::exception_ptr error = nullptr) {
        Completion completion;
        {
            std::scoped_lock lock(m_mutex);
            completion = m_sends.at(index).completion;
        }
        completion(error);
    }

private:
    struct Send {
        std::vector<Infrastructure::SanitizedTelemetryEvent> events;
        std::string destination;
        Completion completion;
    };
    mutable std::mutex m_mutex;
    std::vector<Send> m_sends;
};

} // namespace LQBatchRename::Fakes
