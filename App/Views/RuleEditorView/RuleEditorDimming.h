#pragma once

// Dimming a part of the rule editor: the surface behind it laid over it, drawn by a child on top.

#include <QWidget>

namespace LQBatchRename {

// Draws `widget` dimmed to `opacity` (0 … 1) — the surface colour it stands on laid over it at
// 1 − opacity — or plainly again. A veil child drawn on top does it, never an offscreen pass: a
// dimmed row inside a dimmed block is drawn dimmer, as opacity would draw it, and nothing of a
// stale or hidden page shows through. The veil lets the pointer through; refusing input stays the
// caller's (setEnabled).
void setRuleEditorDimmed(QWidget* widget, bool dimmed, double opacity);

// The opacity `widget` is drawn at by its own veil: 1 when it has none.
double ruleEditorDimmedOpacity(const QWidget* widget);

} // namespace LQBatchRename
