#pragma once

#include "UtilityPackage/UtilityViews/Shell/UtilityShellBarControls.h"

#include <QWidget>

namespace Utility {

// A background area that moves its window when dragged (a press hands the move to the window
// system). Controls above it take their own clicks.
class WindowDragArea final : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The 40 px strip across the top of the home window: 92 px left free, the brand, flexible space,
// then (direct edition only) the avatar 16 px from the right edge. Filled with the window colour
// with a hairline along its bottom; the whole strip drags the window.
class TitleBarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 40;

    TitleBarView(ShellBranding branding, UtilityShellContext context,
                 std::shared_ptr<UtilityServiceImageLoading> imageLoader, QWidget* parent = nullptr);

    UtilityTitleBrand* brand() const { return m_brand; }
    UtilityUserAvatarButton* avatar() const { return m_avatar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowDragArea* m_dragArea;
    UtilityTitleBrand* m_brand;
    UtilityUserAvatarButton* m_avatar;
};

// The 32 px strip along the bottom of the home window: the website and contact links 10 px from
// the left (24 px apart), the ad strip in the middle between two flexible spaces of at least 8 px,
// the version button 14 px from the right. Filled with the branding's bottom-bar colour, its
// opacity multiplied by the branding's bottom-bar opacity. The bar keeps no state and subscribes
// to nothing: its owner calls refresh() when the update state or the context changed.
class BottomBarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 32;

    // `adStrip` (may be null) is placed in the middle and owned by the bar.
    BottomBarView(ShellBranding branding, std::optional<std::string> versionText, std::string homepageURL,
                  UtilityShellContext context, QWidget* adStrip = nullptr, QWidget* parent = nullptr);

    // Reads the version button's face and the buttons' states again.
    void refresh();
    QColor backgroundColor() const { return m_background; }
    UtilityOfficialWebsiteButton* websiteButton() const { return m_website; }
    UtilityCustomerServiceButton* contactButton() const { return m_contact; }
    UtilityVersionUpdateButton* versionButton() const { return m_version; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
    UtilityOfficialWebsiteButton* m_website;
    UtilityCustomerServiceButton* m_contact;
    UtilityVersionUpdateButton* m_version;
};

// The bottom bar's colour: a hex text by the shell's parser, a named colour from the shell's colour
// asset table (transparent when the table has no such name), its opacity multiplied by `opacity`
// (clamped to 0…1).
QColor utilityBarBackgroundColor(const ColorSource& source, double opacity);

} // namespace Utility
