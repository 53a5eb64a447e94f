#pragma once

#include "App/Views/Workspace/WorkspaceClipboard.h"

#include <QStringList>

namespace LQBatchRename::Testing {

// Keeps what was copied, in order, instead of touching the system clipboard.
class RecordingClipboard final : public WorkspaceClipboard {
public:
    void setText(const QString& text) override { copies.push_back(text); }
    QString text() const override { return copies.isEmpty() ? QString() : copies.back(); }
    QStringList copies;
};

} // namespace LQBatchRename::Testing
