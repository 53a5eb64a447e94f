#pragma once

// Fakes shared by the diagnostics tests: a telemetry transport the test answers by hand, a consent
// store in memory, and the codes of the messages a centre holds.

#include "App/Diagnostics/AppDiagnosticsCenter.h"
#include "App/Diagnostics/UserMessageCenter.h"
#include "Infrastructure/Telemetry/TelemetryPipeline.h"
#include "Packages/BatchRenameCore/OperationContracts/LQError.h"

#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

// A transport error with a case name only.
struct FakeTransportError : BatchRenameCore::LQError {
    const char* what() const noexcept override { return "serviceUnavailable"; }
};

// Holds every send until the test answers it.
class HeldTelemetryTransport final : public Infrastructure::TelemetryTransporting {
public:
    struct Send {
        std::vector<Infrastructure::SanitizedTelemetryEvent> events;
        Completion completion;
    };

    void send(const std::vector<Infrastructure::SanitizedTelemetryEvent>& events,
              const Infrastructure::TelemetryHTTPSDestination&, Completion completion) override {
        std::scoped_lock lock(m_mutex);
        m_sends.push_back({events, std::move(completion)});
    }

    std::size_t sendCount() const {
        std::scoped_lock lock(m_mutex);
        return m_sends.size();
    }
    std::vector<Infrastructure::SanitizedTelemetryEvent> eventsOf(std::size_t index) const {
        std::scoped_lock lock(m_mutex);
        return m_sends.at(index).events;
    }
    // Answers send `index`: accepted, or refused with a transport error.
    void accept(std::size_t index) { answer(index, nullptr); }
    void refuse(std::size_t index) { answer(index, std::make_exception_ptr(FakeTransportError{})); }

private:
    void answer(std::size_t index, std::exception_ptr error) {
        Completion completion;
        {
            std::scoped_lock lock(m_mutex);
            completion = m_sends.at(index).completion;
        }
        completion(error);
    }

    mutable std::mutex m_mutex;
    std::vector<Send> m_sends;
};

class InMemoryConsentStore final : public TelemetryConsentStoring {
public:
    explicit InMemoryConsentStore(Infrastructure::TelemetryConsent initial = Infrastructure::TelemetryConsent::unknown)
        : stored(initial) {}
    Infrastructure::TelemetryConsent loadConsent() override { return stored; }
    void saveConsent(Infrastructure::TelemetryConsent consent) override {
        stored = consent;
        saves.push_back(consent);
    }

    Infrastructure::TelemetryConsent stored;
    std::vector<Infrastructure::TelemetryConsent> saves;
};

inline std::vector<std::string> messageCodes(const AppUserMessageCenter& messages) {
    std::vector<std::string> codes;
    for (const AppUserMessage& message : messages.messages()) codes.push_back(message.code);
    return codes;
}

} // namespace LQBatchRename::Testing
