#pragma once

#include "App/Workspace/WorkspaceSuccessToast.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace LQBatchRename {

// The success toast over the file collection area: one row per line (symbol, then the message at
// 18 px), white on black at opacity 0.6 in a rounded badge. A compact toast is a fixed badge 46
// high with its message on one line; any other is as wide as its longest line (within 160…480)
// with 18/12 padding, wrapping centred lines. Never wider than availableWidth − 32 (at least 1).
// Passive: the mouse goes through it. Object name "workspace-rename-success-toast". It draws its
// own fade (`fadeOpacity`, animated by the area's overlay fades in place of an opacity effect, which
// would render it offscreen, laying out the whole window first, on every step).
class WorkspaceRenameSuccessToast : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double fadeOpacity READ fadeOpacity WRITE setFadeOpacity)
public:
    WorkspaceRenameSuccessToast(WorkspaceSuccessToast toast, double availableWidth, QWidget* parent = nullptr);

    void setToast(WorkspaceSuccessToast toast);
    void setAvailableWidth(double availableWidth);
    // Keeps availableWidth equal to `area`'s width as it resizes (the area the caller centres the
    // toast in).
    void followWidthOf(QWidget* area);
    // Re-reads the toast from the source given by workspaceSuccessToastFactory (nothing without one).
    Q_INVOKABLE void refresh();

    const WorkspaceSuccessToast& toast() const { return m_toast; }
    std::optional<double> compactFrameWidth() const;
    double badgeWidth() const;

    QSize sizeHint() const override;

    // 0 transparent … 1 opaque.
    double fadeOpacity() const { return m_fadeOpacity; }
    void setFadeOpacity(double opacity);

    // adaptiveWidth measured with the toast's own font (system font at 18 px, made once).
    static double adaptiveWidth(const WorkspaceSuccessToast& toast);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend std::function<QWidget*(QWidget*)> workspaceSuccessToastFactory(
        std::function<std::optional<WorkspaceSuccessToast>()> currentToast);
    void relayout();

    WorkspaceSuccessToast m_toast;
    double m_availableWidth;
    double m_fadeOpacity = 1.0;
    std::function<std::optional<WorkspaceSuccessToast>()> m_source;
};

// A factory for the file collection area's success-toast slot: the toast made from `currentToast()`
// (an empty toast when it has none), following the width of the area it is made in.
std::function<QWidget*(QWidget* parent)> workspaceSuccessToastFactory(
    std::function<std::optional<WorkspaceSuccessToast>()> currentToast);

} // namespace LQBatchRename
