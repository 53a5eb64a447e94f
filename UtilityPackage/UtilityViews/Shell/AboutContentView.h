#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace Utility {

class UtilityBrowser;

// The shell's about panel: a fixed 292 × 194 card with the product's logo, name, version and
// company, one link to the product's web page and a red dot in its top-left corner that closes
// it. It keeps no state: it shows the branding and configuration it is built with, opens the
// product address through the browser port and runs `closeAction` for the dot.
class AboutContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 292;
    static constexpr int kHeight = 194;
    static constexpr QRect kCloseDotRect{12, 8, 12, 12};
    static constexpr QRect kCardRect{16, 32, 260, 149};
    static constexpr int kLogoSide = 52;
    static constexpr int kNameRowMaxWidth = 212;

    // `browser` may be null: the link then does nothing. `closeAction` is run by the red dot.
    AboutContentView(ShellBranding branding, UtilityConfiguration configuration, UtilityBrowser* browser,
                     std::function<void()> closeAction, QWidget* parent = nullptr);

    // The logo drawn: the about icon, else the logo, else the symbol "app" in the dimmed style.
    const UtilityImage& aboutLogo() const { return m_logo; }
    bool aboutLogoIsPlaceholder() const { return m_logoIsPlaceholder; }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UtilityConfiguration m_configuration;
    UtilityBrowser* m_browser;
    std::function<void()> m_closeAction;
    UtilityImage m_logo;
    bool m_logoIsPlaceholder = false;
};

} // namespace Utility
