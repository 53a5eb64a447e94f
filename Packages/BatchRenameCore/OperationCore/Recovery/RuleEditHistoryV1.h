#pragma once

#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"

#include <optional>
#include <utility>
#include <vector>

namespace BatchRenameCore {

// One state of a rule pipeline: one map per rule stage, in order, shaped like a request's rule
// pipeline. Not validated.
struct RuleEditRevisionV1 {
    UUID revisionID;
    std::vector<JSONObject> pipeline;

    RuleEditRevisionV1(UUID revisionID, std::vector<JSONObject> pipeline)
        : revisionID(revisionID), pipeline(std::move(pipeline)) {}

    friend bool operator==(const RuleEditRevisionV1&, const RuleEditRevisionV1&) = default;
};

// Undo and redo over edits of a rule pipeline. A pure value without a size limit: every recorded
// edit stays reachable by stepping backward.
class RuleEditHistoryV1 {
public:
    explicit RuleEditHistoryV1(RuleEditRevisionV1 initial) : m_current(std::move(initial)) {}

    const RuleEditRevisionV1& current() const { return m_current; }
    // Earlier revisions; the last element is the most recent one.
    const std::vector<RuleEditRevisionV1>& backward() const { return m_backward; }
    // Revisions stepped back from; the last element is the next one to step forward to.
    const std::vector<RuleEditRevisionV1>& forward() const { return m_forward; }

    bool canStepBackward() const { return !m_backward.empty(); }
    bool canStepForward() const { return !m_forward.empty(); }

    // Makes `revision` current, keeps the old current one behind it and drops the forward revisions.
    // A revision equal to the current one is recorded all the same.
    void record(RuleEditRevisionV1 revision);

    // The new current revision, or none (and no change) when there is nowhere to step.
    std::optional<RuleEditRevisionV1> stepBackward();
    std::optional<RuleEditRevisionV1> stepForward();

    friend bool operator==(const RuleEditHistoryV1&, const RuleEditHistoryV1&) = default;

private:
    RuleEditRevisionV1 m_current;
    std::vector<RuleEditRevisionV1> m_backward;
    std::vector<RuleEditRevisionV1> m_forward;
};

} // namespace BatchRenameCore
