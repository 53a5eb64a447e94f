/*
 * Stores the offset before emitting valueChanged, so a directly connected slot that reads value()
 * sees the new number.
 */
#include "App/Views/Workspace/WorkspaceLeadingScrollOffset.h"

namespace LQBatchRename {

WorkspaceLeadingScrollOffset::WorkspaceLeadingScrollOffset(QObject* parent) : QObject(parent) {}

void WorkspaceLeadingScrollOffset::setValue(double value) {
    if (value == m_value) return;
    m_value = value;
    Q_EMIT valueChanged(value);
}

} // namespace LQBatchRename
