/*
 * Keeps undo and redo as two stacks around the current revision; a step moves one revision across,
 * so none is lost until a new edit clears the forward stack.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RuleEditHistoryV1.h"

#include <utility>

namespace BatchRenameCore {

void RuleEditHistoryV1::record(RuleEditRevisionV1 revision)
{
    m_backward.push_back(std::move(m_current));
    m_current = std::move(revision);
    m_forward.clear();
}

std::optional<RuleEditRevisionV1> RuleEditHistoryV1::stepBackward()
{
    if (m_backward.empty()) {
        return std::nullopt;
    }
    // Current must be saved before it is overwritten. From backward [A, B] and current C, one step
    // leaves backward [A], current B and forward [C].
    m_forward.push_back(std::move(m_current));
    m_current = std::move(m_backward.back());
    m_backward.pop_back();
    return m_current;
}

std::optional<RuleEditRevisionV1> RuleEditHistoryV1::stepForward()
{
    if (m_forward.empty()) {
        return std::nullopt;
    }
    m_backward.push_back(std::move(m_current));
    m_current = std::move(m_forward.back());
    m_forward.pop_back();
    return m_current;
}

} // namespace BatchRenameCore
