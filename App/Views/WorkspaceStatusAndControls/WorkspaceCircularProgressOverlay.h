#pragma once

#include "App/Views/WorkspaceStatusAndControls/WorkspaceStatusPresentation.h"
#include "App/Workspace/WorkspaceProgressPresentation.h"
#include "DesignSystem/Core/DesignTheme.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace LQBatchRename {

// The progress card over the file collection area: a 43-px ring (white track, the theme's accent
// arc from twelve o'clock clockwise, the percentage inside) or a small white spinner while the
// total is unknown, the caption under it and, for the please-wait detail, the notice above it;
// white on black at opacity 0.6, 88 × 88, 184 × 88 or 184 × 120. Passive: the mouse goes through
// it. It draws its own fade (`fadeOpacity`, animated by the area's overlay fades in place of an
// opacity effect): the card at that opacity, scaled with it from 0.96 about its centre, each step
// repainting the card alone.
// New presentations repaint it at most once per frame (`kFrameMilliseconds`), however often they come.
// Object name "workspace-circular-progress".
class WorkspaceCircularProgressOverlay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double fadeOpacity READ fadeOpacity WRITE setFadeOpacity)
public:
    static constexpr int kFrameMilliseconds = 16;

    WorkspaceCircularProgressOverlay(WorkspaceProgressPresentation presentation, const DesignTheme& theme,
                                     QWidget* parent = nullptr);

    void setPresentation(WorkspaceProgressPresentation presentation);
    void setTheme(const DesignTheme& theme);
    // Re-reads the presentation from the source given by workspaceProgressOverlayFactory (nothing
    // without one, or while the source has none).
    Q_INVOKABLE void refresh();

    const WorkspaceProgressPresentation& presentation() const { return m_presentation; }
    const WorkspaceProgressOverlayLayout& layout() const { return m_layout; }
    // The opacity the card is drawn at (1 unless fading; clamped to 0…1).
    double fadeOpacity() const { return m_fadeOpacity; }
    void setFadeOpacity(double opacity);
    // The scale the card is drawn at now (from the opacity of its fade, 1 without one).
    double appearanceScale() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend std::function<QWidget*(QWidget*)> workspaceProgressOverlayFactory(
        std::function<std::optional<WorkspaceProgressPresentation>()> currentPresentation,
        std::function<DesignTheme()> currentTheme);
    void relayout();
    void updateSpinner();
    void scheduleRepaint();

    WorkspaceProgressPresentation m_presentation;
    WorkspaceProgressOverlayLayout m_layout;
    DesignTheme m_theme;
    QVariantAnimation* m_spinner = nullptr;
    double m_spinnerAngle = 0;
    // Where the spinner was last drawn (empty before): a turn of the spinner repaints only there.
    QRect m_spinnerArea;
    QTimer* m_repaint = nullptr;  // the repaint of a new presentation held back to the next frame
    QElapsedTimer m_lastPainted;
    double m_fadeOpacity = 1.0;
    std::function<std::optional<WorkspaceProgressPresentation>()> m_source;
    std::function<DesignTheme()> m_themeSource;
};

// A factory for the file collection area's progress-overlay slot: the overlay made from
// `currentPresentation()` and `currentTheme()`; its refresh() reads both again.
std::function<QWidget*(QWidget* parent)> workspaceProgressOverlayFactory(
    std::function<std::optional<WorkspaceProgressPresentation>()> currentPresentation,
    std::function<DesignTheme()> currentTheme);

} // namespace LQBatchRename
