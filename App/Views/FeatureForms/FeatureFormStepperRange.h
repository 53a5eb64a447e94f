#pragma once

#include <cstdint>

namespace LQBatchRename {

// The closed range and step of a form stepper. A value outside the range (set from elsewhere) is
// brought into it by the step, so "up" never lowers a value and "down" never raises one.
struct FeatureFormStepperRange {
    std::int64_t minimum = 1;
    std::int64_t maximum = 1;
    std::int64_t step = 1;

    // Whether a step up (down) would change the value.
    bool canStepUp(std::int64_t value) const { return value < maximum; }
    bool canStepDown(std::int64_t value) const { return value > minimum; }
    // The value after one step up (down), kept within the range; the value itself when that
    // direction has nowhere to go.
    std::int64_t steppedUp(std::int64_t value) const;
    std::int64_t steppedDown(std::int64_t value) const;
};

} // namespace LQBatchRename
