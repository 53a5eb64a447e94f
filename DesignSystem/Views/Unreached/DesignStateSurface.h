#pragma once

#include "DesignSystem/Core/DesignComponentState.h"
#include "DesignSystem/Core/DesignStateSurfaceStyle.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QVariantAnimation;

namespace LQBatchRename {

// The design system's small action button: accent fill when prominent, a surface fill with a
// line border otherwise; faded while pressed (animated unless motion is reduced). Colours come
// from the runtime theme in force for the widget.
class DesignCompactActionButton final : public QAbstractButton {
    Q_OBJECT
public:
    DesignCompactActionButton(const QString& title, bool prominent, QWidget* parent = nullptr);

    bool isProminent() const { return m_prominent; }
    // The opacity being drawn (animates between 1 and 0.78 around a press).
    double currentOpacity() const { return m_opacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void pressedChanged();

    bool m_prominent;
    double m_opacity = 1;
    QVariantAnimation* m_animation;
};

// The state card: one state of the catalogue with its symbol (a spinner while loading), its
// label, an optional detail line, a progress bar for the progress state and optional retry and
// undo buttons, drawn in the runtime theme in force for the widget (followed when it changes).
// For accessibility it is one element named by the state's label and described by its hint.
class DesignStateSurface final : public QWidget {
    Q_OBJECT
public:
    DesignStateSurface(DesignComponentState state, std::optional<std::string> detail, std::optional<double> progress,
                       std::function<void()> retryAction, std::function<void()> undoAction, QWidget* parent = nullptr);

    DesignComponentState state() const { return m_state; }
    // What is drawn, for the current theme.
    const DesignStateSurfaceStyle& style() const { return m_style; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();

    DesignComponentState m_state;
    std::optional<std::string> m_detail;
    std::optional<double> m_progress;
    std::function<void()> m_retryAction;
    std::function<void()> m_undoAction;
    DesignStateSurfaceStyle m_style;
    QWidget* m_icon = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_detailLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    DesignCompactActionButton* m_retryButton = nullptr;
    DesignCompactActionButton* m_undoButton = nullptr;
};

} // namespace LQBatchRename
