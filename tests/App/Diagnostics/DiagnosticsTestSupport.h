#pragma once

// Fakes shared by the diagnostics tests: a failing answer for the held telemetry transport, a
// consent store in memory, and the codes of the messages a centre holds.

#include "App/Diagnostics/AppDiagnosticsCenter.h"
#include "App/Diagnostics/UserMessageCenter.h"
#include "Infrastructure/Telemetry/TelemetryPipeline.h"
#include "support/HeldTelemetryTransport.h"
#include "Packages/Support/LQError.h"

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

// Answers a held send with a failure.
inline void refuse(Fakes::HeldTelemetryTransport& transport, std::size_t index) {
    transport.answer(index, std::make_exception_ptr(FakeTransportError{}));
}

class InMemoryConsentStore final : public TelemetryConsentStoring {
public:
    explicit InMemoryConsentStore(Infrastructure::TelemetryConsent initial = Infrastructure::TelemetryConsent::unknown)
        : stored(initial) {}
    Infrastructure::TelemetryConsent loadConsent() override { return stored; }
    bool saveConsent(Infrastructure::TelemetryConsent consent) override {
        saves.push_back(consent);
        if (refuseSaves) return false;
        stored = consent;
        return true;
    }

    Infrastructure::TelemetryConsent stored;
    bool refuseSaves = false; // a store that cannot be written keeps its previous answer
    std::vector<Infrastructure::TelemetryConsent> saves;
};

inline std::vector<std::string> messageCodes(const AppUserMessageCenter& messages) {
    std::vector<std::string> codes;
    for (const AppUserMessage& message : messages.messages()) codes.push_back(message.code);
    return codes;
}

} // namespace LQBatchRename::Testing
