// Stand-ins for the design tokens' functions until their implementation is merged.
#include "DesignSystem/Core/DesignRuntimeTheme.h"

namespace LQBatchRename {

DesignRuntimeTheme::DesignRuntimeTheme(DesignTokens::ColorMode mode, bool reduceMotion)
    : mode(mode), reduceMotion(reduceMotion) {}

} // namespace LQBatchRename
