#pragma once

#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace BatchRenameCore::Testing {

// A shared log of port calls, so that tests can check the order across ports.
using CallLog = std::vector<std::string>;

// Answers from a table of reference -> snapshot; an unknown reference has nothing there. A
// reference listed in `failing` throws.
class FakeObjectInspector : public RecoveryObjectInspectingV1 {
public:
    explicit FakeObjectInspector(CallLog& log) : m_log(log) {}

    std::map<std::string, RecoveryObjectSnapshotV1> objects;
    std::vector<std::string> failing;

    std::optional<RecoveryObjectSnapshotV1> snapshot(const std::string& reference) override {
        m_log.push_back("inspect " + reference);
        for (const auto& f : failing) {
            if (f == reference) throw std::runtime_error("inspector failed");
        }
        if (const auto it = objects.find(reference); it != objects.end()) return it->second;
        return std::nullopt;
    }

private:
    CallLog& m_log;
};

// Records every authorization; throws for the sequences listed in `failingSequences`, and
// refuses with the given state those listed in `refusals`.
class FakeUndoApplier : public UndoMutationApplyingV1 {
public:
    explicit FakeUndoApplier(CallLog& log) : m_log(log) {}

    std::vector<UndoAuthorizationV1> applied;
    std::vector<std::int64_t> failingSequences;
    std::map<std::int64_t, GuardedUndoItemStateV1> refusals;

    void apply(const UndoAuthorizationV1& authorization) override {
        m_log.push_back("apply " + std::to_string(authorization.sequence));
        for (const auto s : failingSequences) {
            if (s == authorization.sequence) throw std::runtime_error("applier failed");
        }
        if (const auto refusal = refusals.find(authorization.sequence); refusal != refusals.end()) {
            throw UndoApplicationRefusalV1(refusal->second);
        }
        applied.push_back(authorization);
    }

private:
    CallLog& m_log;
};

// Returns `digest`, or throws `error` when set.
class FakeStateCapturer : public RedoStateCapturingV1 {
public:
    explicit FakeStateCapturer(CallLog& log, DigestV1 digest) : digest(std::move(digest)), m_log(log) {}

    DigestV1 digest;
    std::function<void()> error;
    std::vector<std::vector<std::string>> requests;

    DigestV1 captureDigest(const std::vector<std::string>& references) override {
        m_log.push_back("capture");
        requests.push_back(references);
        if (error) error();
        return digest;
    }

private:
    CallLog& m_log;
};

// Plans with `planner` (by default nothing is set and the call throws).
class FakePreviewPlanner : public RedoPreviewPlanningV1 {
public:
    explicit FakePreviewPlanner(CallLog& log) : m_log(log) {}

    std::function<BatchPlanV1(const OperationRequestV1&)> planner;
    std::vector<OperationRequestV1> requests;

    BatchPlanV1 makePreview(const OperationRequestV1& request) override {
        m_log.push_back("plan");
        requests.push_back(request);
        if (!planner) throw std::runtime_error("no planner");
        return planner(request);
    }

private:
    CallLog& m_log;
};

} // namespace BatchRenameCore::Testing
