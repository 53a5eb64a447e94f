#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"

#include <QSize>
#include <QWidget>

#include <memory>

class QPainter;
class QVariantAnimation;

namespace LQBatchRename {
class MainExecutor;
}

namespace Utility {

class ActivateLoadingProgress;
class UtilityImage;

// The content of the launch window: a white card with rounded corners, the brand panel (the
// background "splash_bg", the logo, the display name, the copyright line and the tagline with
// "pic_highcom") on the left, the illustration "splash_slogan" on the right and a progress bar
// labelled "加载中..." along the bottom edge that fills on a timer in about two and a half seconds.
// It takes no input. The logo is the configured branding logo, else the application's "AppLogo".
//
// Made without a parent it is its own window: a frameless, translucent splash of 576 × 312 that
// stays on top, named "utility.window.launch". Whoever shows it closes it; its timer and the
// animation of the bar die with it.
class ActivateLoadingView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize windowSize{576, 312};
    static constexpr int contentHeight = 304;
    static constexpr int leftPanelWidth = 358;
    static constexpr int rightPanelWidth = 218;
    static constexpr int progressHeight = 8;
    static constexpr int progressTop = 304;

    // The bar's timer runs on the Qt event loop (a main executor owned by the view).
    explicit ActivateLoadingView(UtilityConfiguration configuration, QWidget* parent = nullptr);
    // The bar's timer runs on `executor`, which outlives the view.
    ActivateLoadingView(UtilityConfiguration configuration, LQBatchRename::MainExecutor& executor,
                        QWidget* parent = nullptr);
    ~ActivateLoadingView() override;

    const UtilityConfiguration& configuration() const { return m_configuration; }
    // The filled share of the bar (0.1 to 1) and the share drawn now (it follows in 0.35 s).
    double progress() const;
    double displayedProgress() const { return m_displayedProgress; }
    // Where the logo went on the card and whether one was found (the configured one or "AppLogo").
    QRectF logoRect() const;
    bool hasLogo() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ActivateLoadingView(UtilityConfiguration configuration, LQBatchRename::MainExecutor* executor, QWidget* parent);
    void paintLeftPanel(QPainter& painter) const;
    void paintRightPanel(QPainter& painter) const;
    void paintProgressArea(QPainter& painter) const;
    void animateTo(double progress);

    UtilityConfiguration m_configuration;
    std::unique_ptr<LQBatchRename::MainExecutor> m_ownExecutor;
    std::shared_ptr<ActivateLoadingProgress> m_progress;
    UtilityObservationToken m_progressToken;
    QVariantAnimation* m_fillAnimation = nullptr;
    double m_displayedProgress;
    std::unique_ptr<UtilityImage> m_background;
    std::unique_ptr<UtilityImage> m_tagIcon;
    std::unique_ptr<UtilityImage> m_illustration;
    std::unique_ptr<UtilityImage> m_logo;
};

} // namespace Utility
