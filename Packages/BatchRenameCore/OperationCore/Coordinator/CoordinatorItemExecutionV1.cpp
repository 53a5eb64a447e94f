/*
 * Makes and checks the report of how one plan item ended. The three factories all go through the
 * validating constructor, which stores the values and then asks isValid() about them, so the rules
 * stand in one place. A value filled in field by field can be put to the same test by calling
 * isValid() directly.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecutionV1.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include <utility>

namespace BatchRenameCore {

namespace {

// An absent text gives false in both helpers, so they are not opposites: !presentAndEmpty accepts
// an absent text, while presentAndNonEmpty demands one.
bool presentAndEmpty(const std::optional<std::string>& text) { return text && text->empty(); }
bool presentAndNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

} // namespace

CoordinatorItemExecutionV1::CoordinatorItemExecutionV1(ResultItemStateV1 state, std::optional<std::string> finalIdentity,
                                                       std::optional<std::string> finalName,
                                                       std::optional<std::string> errorCode, bool retryEligible,
                                                       bool undoEligible, bool redoEligible)
    : state(state), finalIdentity(std::move(finalIdentity)), finalName(std::move(finalName)),
      errorCode(std::move(errorCode)), retryEligible(retryEligible), undoEligible(undoEligible),
      redoEligible(redoEligible)
{
    // The check reads the members, since the parameters of the same names are hidden from
    // isValid() and their texts have already been moved out. Throwing here means that no malformed
    // object comes out of this constructor.
    if (!isValid()) throw OperationCoordinatorError::invalidExecutorResult();
}

CoordinatorItemExecutionV1 CoordinatorItemExecutionV1::committed(std::string finalIdentity,
                                                                 std::optional<std::string> finalName,
                                                                 bool undoEligible, bool redoEligible) {
    // The identity is always present here, so only an empty one can fail; committed("x", "") is
    // refused too, for its empty name. A committed item is never eligible for retry.
    return CoordinatorItemExecutionV1(ResultItemStateV1::committed, std::move(finalIdentity), std::move(finalName),
                                      std::nullopt, false, undoEligible, redoEligible);
}

CoordinatorItemExecutionV1 CoordinatorItemExecutionV1::failed(std::string errorCode, bool retryEligible) {
    // With no final identity or name recorded, undo and redo are both fixed to false; only retry
    // is left to the caller. failed("", true) throws, because a failure must carry a code.
    return CoordinatorItemExecutionV1(ResultItemStateV1::failed, std::nullopt, std::nullopt, std::move(errorCode),
                                      retryEligible, false, false);
}

CoordinatorItemExecutionV1 CoordinatorItemExecutionV1::cancelled(std::optional<std::string> errorCode) {
    return CoordinatorItemExecutionV1(ResultItemStateV1::cancelled, std::nullopt, std::nullopt, std::move(errorCode),
                                      false, false, false);
}

bool CoordinatorItemExecutionV1::isValid() const noexcept {
    switch (state) {
    case ResultItemStateV1::committed:
        return presentAndNonEmpty(finalIdentity) && !presentAndEmpty(finalName) && !errorCode;
    case ResultItemStateV1::failed:
        return presentAndNonEmpty(errorCode) && !finalIdentity && !finalName;
    case ResultItemStateV1::cancelled:
        // An empty code is refused as well, so that every valid ending makes a valid result item.
        return !finalIdentity && !finalName && !presentAndEmpty(errorCode);
    // These states do not end an item, so they are refused whatever the other fields hold.
    case ResultItemStateV1::prepared:
    case ResultItemStateV1::executing:
    case ResultItemStateV1::notStarted:
        return false;
    }
    // Reached only when state holds a value that no case above names, which a cast can produce; it
    // is refused like an unfinished state.
    return false;
}

} // namespace BatchRenameCore
