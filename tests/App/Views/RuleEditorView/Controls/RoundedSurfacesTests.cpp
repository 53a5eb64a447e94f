// The borderless windows the program draws with rounded corners: the drop-down menu, the date
// picker's popover and the launch card. Their see-through corners blend with the desktop only
// when a compositing manager runs; without one they would show black, so each is then drawn
// opaque with square corners.

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerField.h"
#include "DesignSystem/Views/DesktopSurface.h"
#include "UtilityPackage/UtilityViews/Windows/ActivateLoadingView.h"

#include "support/FakeClock.h"
#include "support/QtTestApplication.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace LQBatchRename {
namespace {

using TimePoint = WorkspaceDateTimeCalendar::TimePoint;

// A desktop whose compositing answer the test sets.
class Desktop final : public DesktopSurfaceQuery {
public:
    // The answer is fixed for the object's lifetime; the test installs a new one for each case
    // instead of switching it.
    explicit Desktop(bool compositing) : m_compositing(compositing) {}
    std::optional<QRect> availableArea(const QWidget&) const override { return std::nullopt; }
    bool isCompositing(const QWidget&) const override { return m_compositing; }

private:
    bool m_compositing;
};

// Supplies a complete configuration so that the launch card can be constructed; the expectations
// below check none of these values.
Utility::UtilityConfiguration launchConfiguration() {
    using namespace Utility;
    return UtilityConfiguration{
        AppIdentity{"批量重命名", "com.example.rename", "1.0.0", std::nullopt, "Example", "© 2026 Example Ltd.",
                    "https://example.com", "", "", std::nullopt, ""},
        APIEndpoints{"", "https://service.example.com", "", "", "https://advice.example.com", "https://example.com",
                     "https://example.com/help", std::nullopt, std::nullopt},
        SigningKeys{"a", "b"},
        DistributionConfiguration{DistributionMode::directDistribution},
        ShellBranding{std::nullopt, "", ColorSource::hex("#FFFFFF"), 1, ColorSource::hex("#F7F7F8"), 1},
        StorageConfiguration{"shell", "config", StorageMode::legacyDirectApplicationSupport()},
        FeatureFlags{true, true, true, false, true}};
}

// A window of the program hosting the control that opens the surface.
struct Host {
    // Declared before the window so that it is destroyed after it: the controls are children of
    // the window and were given a reference to this clock.
    Fakes::FakeClock clock;
    QWidget window;
    // Read and written by the date field's two closures, which capture the host by reference, so
    // the host has to outlive the field.
    TimePoint selection{};
};

// `owned` is filled only by an opener whose surface belongs to no control; the other openers leave
// it null and return a widget their control made.
struct Surface {
    const char* name;
    // Opens the surface from `host` (or makes it on its own) and answers its top-level widget.
    std::function<QWidget*(Host& host, std::unique_ptr<QWidget>& owned)> open;
};

TEST(RoundedSurfaces, AreSquareAndOpaqueWithoutACompositorAndRoundedWithOne) {
    Testing::qtTestApplication();
    // The installed query is global. Resetting it in a destructor also covers the early return of
    // a failed ASSERT, which would otherwise leave this test's desktop in place for later tests.
    struct Restore {
        ~Restore() { installDesktopSurfaceQuery(nullptr); }
    } restore;

    const Surface surfaces[] = {
        {"drop-down menu",
         [](Host& host, std::unique_ptr<QWidget>&) -> QWidget* {
             auto* dropdown = new FormalWorkbenchDropdown(host.clock, &host.window);
             dropdown->setContent({{QStringLiteral("苹果"), QStringLiteral("梨")}, 0, QStringLiteral("苹果")});
             // No layout manages the window, so the control has to be given its size and place by
             // hand.
             dropdown->resize(dropdown->sizeHint());
             dropdown->move(20, 20);
             host.window.show();
             // EXPECT rather than ASSERT, because a fatal assertion needs a function returning
             // void and this lambda returns a widget.
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&host.window));
             QTest::mouseClick(dropdown, Qt::LeftButton);
             return dropdown->menuPanel();
         }},
        {"date picker popover",
         [](Host& host, std::unique_ptr<QWidget>&) -> QWidget* {
             auto* field = new WorkspaceDateTimePickerField(
                 host.clock, QStringLiteral("创建时间"),
                 {[&host] { return host.selection; }, [&host](TimePoint date) { host.selection = date; }},
                 &host.window, "UTC");
             field->move(10, 40);
             host.window.show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&host.window));
             QTest::mouseClick(field, Qt::LeftButton);
             return field->popover();
         }},
        {"launch card",
         [](Host&, std::unique_ptr<QWidget>& owned) -> QWidget* {
             // Needs no host window: the card is itself top-level, and the caller's pointer keeps
             // it alive while it is grabbed.
             owned = std::make_unique<Utility::ActivateLoadingView>(launchConfiguration());
             return owned.get();
         }},
    };

    for (const Surface& surface : surfaces) {
        for (const bool compositing : {false, true}) {
            SCOPED_TRACE(std::string(surface.name) + (compositing ? ", compositor" : ", no compositor"));
            // Installed before the host and the surface are created, so that a surface asking
            // during its construction already gets this case's answer.
            installDesktopSurfaceQuery(std::make_shared<Desktop>(compositing));
            // A new host for each pass keeps a surface opened under one compositing answer from
            // being reused under the other.
            Host host;
            host.window.resize(420, 200);
            std::unique_ptr<QWidget> owned;
            QWidget* shown = surface.open(host, owned);
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(shown->isWindow());
            QCoreApplication::processEvents();
            EXPECT_EQ(shown->testAttribute(Qt::WA_TranslucentBackground), compositing);
            // Converted to a format with an alpha channel, since the checks below depend on the
            // corner's alpha.
            const QImage drawn = shown->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QColor corner = drawn.pixelColor(0, 0);
            if (compositing) {
                EXPECT_EQ(corner.alpha(), 0) << "the rounded corner lets the desktop beneath show";
            } else {
                // Alpha alone would not tell a light corner from a black one, as both are 255 when
                // opaque; the lightness check separates them.
                EXPECT_EQ(corner.alpha(), 255) << "the corner is part of the opaque surface";
                EXPECT_GT(corner.lightness(), 200) << "the corner is drawn light, not black: " << corner.name().toStdString();
            }
            // A menu or popover is hidden before its host goes away; the launch card is left to
            // its owning pointer.
            if (shown != owned.get()) shown->hide();
            // Carries out pending deleteLater calls now, because processEvents does not deliver
            // deferred deletions outside a running event loop and they would carry over into the
            // next pass.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace
} // namespace LQBatchRename
