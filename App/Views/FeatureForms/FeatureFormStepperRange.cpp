#include "App/Views/FeatureForms/FeatureFormStepperRange.h"

#include <algorithm>

namespace LQBatchRename {

std::int64_t FeatureFormStepperRange::steppedUp(std::int64_t value) const {
    if (!canStepUp(value)) return value;
    // Below the range: the step lands on the minimum at most.
    const std::int64_t start = std::max(value, minimum - step);
    // Compared before adding, so nothing overflows near the top of the range.
    return start > maximum - step ? maximum : start + step;
}

std::int64_t FeatureFormStepperRange::steppedDown(std::int64_t value) const {
    if (!canStepDown(value)) return value;
    const std::int64_t start = std::min(value, maximum + step);
    return start < minimum + step ? minimum : start - step;
}

} // namespace LQBatchRename
