#pragma once

#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/Shell/ContentShellLayers.h"
#include "UtilityPackage/Utility/Shell/UtilityShellRootModel.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Utility {

// Makes one of the host's views (slide panel, main content) for the given context, as a child of
// `parent`. May return null (nothing shown there).
using HomeShellHostViewBuilder = std::function<QWidget*(const UtilityShellContext& context, QWidget* parent)>;
// Makes one of the shell's bars for the given context (the title bar or the bottom bar); null
// leaves the bar out. The bar keeps its own height (its size hint).
using HomeShellBarBuilder = std::function<QWidget*(const UtilityShellContext& context, QWidget* parent)>;

// The bottom layer of the main window's content. With the shell's chrome: its title bar at the
// very top, the host's slide panel and main content side by side below it, its bottom bar at the
// bottom, all without gaps. With the host's chrome: the host's main content alone inside the safe
// area, and neither the slide panel nor the bars are made. It sets no colour or background of its
// own. The views are made once per chrome style; each keeps observing what it shows.
class HomeShellView final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* objectNameText = "utility.shell.home";

    struct Builders {
        HomeShellBarBuilder titleBar;
        HomeShellHostViewBuilder slidePanel;
        HomeShellHostViewBuilder mainContent;
        HomeShellBarBuilder bottomBar;
    };

    HomeShellView(Builders builders, QWidget* parent = nullptr);

    // Makes the views for `chromeStyle` (again only when the style changed) and lays them out.
    void update(const UtilityShellContext& context, UtilityShellChromeStyle chromeStyle);
    // The strips the platform keeps for itself along the edges (none by default). The shell's own
    // chrome ignores the top one.
    void setSafeAreaInsets(QMargins insets);

    QWidget* titleBar() const { return m_titleBar.data(); }
    QWidget* slidePanel() const { return m_slidePanel.data(); }
    QWidget* mainContent() const { return m_mainContent.data(); }
    QWidget* bottomBar() const { return m_bottomBar.data(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    Builders m_builders;
    std::optional<UtilityShellChromeStyle> m_builtStyle;
    QMargins m_safeArea;
    QPointer<QWidget> m_titleBar;
    QPointer<QWidget> m_slidePanel;
    QPointer<QWidget> m_mainContent;
    QPointer<QWidget> m_bottomBar;
};

} // namespace Utility
