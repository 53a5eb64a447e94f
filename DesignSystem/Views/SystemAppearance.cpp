/*
 * Defines the destructor of the abstract appearance port outside its class.
 */
#include "DesignSystem/Views/SystemAppearance.h"

namespace LQBatchRename {

SystemAppearance::~SystemAppearance() = default;

} // namespace LQBatchRename
