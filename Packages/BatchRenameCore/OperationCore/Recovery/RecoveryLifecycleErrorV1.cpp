#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"

#include <utility>

namespace BatchRenameCore {

RecoveryLifecycleErrorV1 RecoveryLifecycleErrorV1::invalidUndoRecord(std::string itemID) {
    RecoveryLifecycleErrorV1 e(Case::invalidUndoRecord);
    e.text = std::move(itemID);
    return e;
}

RecoveryLifecycleErrorV1 RecoveryLifecycleErrorV1::duplicateUndoSequence(std::int64_t sequence) {
    RecoveryLifecycleErrorV1 e(Case::duplicateUndoSequence);
    e.sequence = sequence;
    return e;
}

RecoveryLifecycleErrorV1 RecoveryLifecycleErrorV1::reservedRedoField(std::string key) {
    RecoveryLifecycleErrorV1 e(Case::reservedRedoField);
    e.text = std::move(key);
    return e;
}

const char* RecoveryLifecycleErrorV1::what() const noexcept {
    switch (kind) {
    case Case::invalidUndoRecord: return "invalidUndoRecord";
    case Case::duplicateUndoSequence: return "duplicateUndoSequence";
    case Case::reservedRedoField: return "reservedRedoField";
    case Case::resultPlanMismatch: return "resultPlanMismatch";
    case Case::redoRequestIDMustBeFresh: return "redoRequestIDMustBeFresh";
    case Case::redoPayloadDigestMustBeFresh: return "redoPayloadDigestMustBeFresh";
    case Case::previewRequestMismatch: return "previewRequestMismatch";
    case Case::stalePreviewDigest: return "stalePreviewDigest";
    }
    return "RecoveryLifecycleErrorV1";
}

} // namespace BatchRenameCore
