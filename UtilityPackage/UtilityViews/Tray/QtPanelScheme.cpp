/*
 * Holds the out-of-line destructor of the abstract panel scheme.
 */
#include "UtilityPackage/UtilityViews/Tray/QtPanelScheme.h"

namespace LQBatchRename::Views {

QtPanelScheme::~QtPanelScheme() = default;

} // namespace LQBatchRename::Views
