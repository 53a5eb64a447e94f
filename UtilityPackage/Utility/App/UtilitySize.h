#pragma once

namespace Utility {

// A size in points. Equal when both dimensions compare equal as numbers.
struct UtilitySize {
    double width = 0;
    double height = 0;

    friend bool operator==(const UtilitySize&, const UtilitySize&) = default;
};

} // namespace Utility
