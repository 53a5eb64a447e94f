#pragma once

// Requests, a recording receiver and fault spellings shared by the entry transport tests.

#include "Infrastructure/Entrypoints/EntrypointTransportRouterV1.h"
#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"
#include "support/FaultOf.h"
#include "support/ProtocolContractFaults.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::EntrypointTransportTesting {

inline const std::string kRequestIDText = "8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10";
inline const std::string kOtherRequestIDText = "11111111-2222-4333-8444-555555555555";

inline BatchRenameCore::UUID uuidOf(const std::string& text) { return *BatchRenameCore::UUID::parse(text); }

inline BatchRenameCore::OperationRequestV1 transportRequest(
    BatchRenameCore::OperationEntrypointV1 entrypoint,
    BatchRenameCore::OperationModeV1 mode = BatchRenameCore::OperationModeV1::preview, char digest = 'a',
    const std::string& requestID = kRequestIDText, std::string operation = "rename") {
    return BatchRenameCore::OperationRequestV1(uuidOf(requestID), entrypoint, std::move(operation), {"grant-1"}, mode,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               BatchRenameCore::DigestV1(std::string(64, digest)));
}

inline BatchRenameCore::OperationRequestV1 singleInstanceRequest(char digest = 'a',
                                                                 const std::string& requestID = kRequestIDText) {
    return transportRequest(BatchRenameCore::OperationEntrypointV1::singleInstance,
                            BatchRenameCore::OperationModeV1::preview, digest, requestID);
}

inline BatchRenameCore::OperationRequestV1 finderServiceRequest(char digest = 'a',
                                                                const std::string& requestID = kRequestIDText) {
    return transportRequest(BatchRenameCore::OperationEntrypointV1::finderService,
                            BatchRenameCore::OperationModeV1::preview, digest, requestID);
}

// "transport <case>", with the unknown keys or the request identifier the case carries.
inline std::string describeTransportError(const EntrypointTransportErrorV1& e) {
    std::string text = std::string("transport ") + e.what();
    for (const std::string& key : e.unknownKeys) text += " " + key;
    if (e.requestID) text += " " + e.requestID->uuidString();
    return text;
}

// Transport refusals, contract errors ("contract ...") and JSON reader errors ("reader ...").
inline std::string transportFaultOf(const std::function<void()>& call) {
    return TestSupport::faultOf(
        call, describeTransportError,
        [](const BatchRenameCore::ProtocolContractError& e) { return "contract " + TestSupport::describeContractError(e); },
        TestSupport::describeDecodingError);
}

// Records every request it is handed; can be told to refuse, or to run a hook first (on the
// delivering thread, outside any lock of the router).
class RecordingPreviewReceiver final : public EntrypointPreviewRequestReceivingV1 {
public:
    void acceptForPreview(const BatchRenameCore::OperationRequestV1& request) override {
        std::function<void(std::size_t)> hook;
        std::optional<EntrypointTransportErrorV1> refusal;
        std::size_t call = 0;
        {
            std::scoped_lock lock(m_mutex);
            m_accepted.push_back(request);
            call = m_accepted.size();
            hook = m_hook;
            refusal = m_refusal;
            if (m_refuseOnce) m_refusal.reset();
        }
        if (hook) hook(call);
        if (refusal) throw *refusal;
    }

    // Every later call throws `error` (or only the next one).
    void refuseWith(EntrypointTransportErrorV1 error, bool once = false) {
        std::scoped_lock lock(m_mutex);
        m_refusal = std::move(error);
        m_refuseOnce = once;
    }
    void acceptAgain() {
        std::scoped_lock lock(m_mutex);
        m_refusal.reset();
    }
    // Runs with the 1-based number of the call before it answers.
    void onAccept(std::function<void(std::size_t)> hook) {
        std::scoped_lock lock(m_mutex);
        m_hook = std::move(hook);
    }
    std::vector<BatchRenameCore::OperationRequestV1> accepted() const {
        std::scoped_lock lock(m_mutex);
        return m_accepted;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<BatchRenameCore::OperationRequestV1> m_accepted;
    std::optional<EntrypointTransportErrorV1> m_refusal;
    bool m_refuseOnce = false;
    std::function<void(std::size_t)> m_hook;
};

} // namespace LQBatchRename::EntrypointTransportTesting
