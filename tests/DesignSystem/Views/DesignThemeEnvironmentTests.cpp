/*
 * Drives a theme environment from a hand-set desktop appearance and checks the theme, palette and
 * signals that come out. The environment, attached to a root widget, combines the appearance's
 * state with the two preferences. No event loop runs between a change and its check, so the update
 * has to finish inside the call that caused it.
 */
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include "DesignSystem/Views/SystemAppearance.h"
#include "support/QtTestApplication.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using DesignTokens::ColorMode;

class FakeSystemAppearance final : public SystemAppearance {
public:
    SystemAppearanceState current() const override { return m_state; }
    void set(SystemAppearanceState state) {
        if (state == m_state) return;
        // The state is stored before the signal goes out, because a slot that calls current() must
        // already see the new value.
        m_state = state;
        emit changed();
    }

private:
    SystemAppearanceState m_state;
};

class DesignThemeEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { Testing::qtTestApplication(); }
    // As a fixture member it outlives the widgets local to a test body.
    FakeSystemAppearance appearance;
};

TEST_F(DesignThemeEnvironmentTest, ThemesItsSubtreeOnly) {
    QWidget outside;
    QWidget root;
    QWidget* child = new QWidget(&root);
    QWidget* grandchild = new QWidget(child);
    // Set before the environment exists, so no signal can reach it: the constructor has to read
    // current() itself.
    appearance.set({DesignColorScheme::dark, DesignColorSchemeContrast::standard, true});
    DesignThemeEnvironment* environment =
        new DesignThemeEnvironment(root, appearance, DesignThemePreference::system, DesignMotionPreference::system);

    EXPECT_EQ(environment->theme(), DesignRuntimeTheme(ColorMode::dark, true));
    // The lookup works from two levels below the root, while a widget outside the tree gets the
    // default theme.
    EXPECT_EQ(designRuntimeTheme(grandchild), DesignRuntimeTheme(ColorMode::dark, true));
    EXPECT_EQ(designRuntimeTheme(&outside), DesignRuntimeTheme::environmentDefault());
    // Following the system forces no scheme; the fixed light preference in the next test reports
    // light instead.
    EXPECT_EQ(environment->preferredColorScheme(), std::nullopt);
    EXPECT_TRUE(root.autoFillBackground());
    // Ink on canvas, inherited below.
    EXPECT_EQ(grandchild->palette().color(QPalette::Window), QColor(0x1C, 0x1D, 0x21));
    EXPECT_EQ(grandchild->palette().color(QPalette::WindowText), QColor(0xF4, 0xF5, 0xF7));
}

TEST_F(DesignThemeEnvironmentTest, FollowsTheDesktopAndSignalsOnlyWhenTheThemeChanges) {
    QWidget root;
    DesignThemeEnvironment* environment =
        new DesignThemeEnvironment(root, appearance, DesignThemePreference::system, DesignMotionPreference::system);
    QSignalSpy changed(environment, &DesignThemeEnvironment::themeChanged);

    appearance.set({DesignColorScheme::dark, DesignColorSchemeContrast::standard, false});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(root.palette().color(QPalette::Window), QColor(0x1C, 0x1D, 0x21));

    // A fixed light preference does not follow the scheme, but increased contrast wins over it.
    environment->setPreferences(DesignThemePreference::light, DesignMotionPreference::full);
    // Going from dark to light changes the theme although the desktop state stayed the same.
    EXPECT_EQ(changed.count(), 2);
    appearance.set({DesignColorScheme::light, DesignColorSchemeContrast::standard, true});
    // The desktop turned light and asked for reduced motion, but the preferences already fix light
    // and full motion. The resolved theme is equal, so the count stays at 2.
    EXPECT_EQ(changed.count(), 2);
    appearance.set({DesignColorScheme::light, DesignColorSchemeContrast::increased, true});
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(environment->theme().mode, ColorMode::lightHighContrast);
    EXPECT_FALSE(environment->theme().reduceMotion);
    EXPECT_EQ(environment->preferredColorScheme(), DesignColorScheme::light);
    EXPECT_EQ(root.palette().color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_EQ(root.palette().color(QPalette::WindowText), QColor(0, 0, 0));
}

TEST_F(DesignThemeEnvironmentTest, OutlivingTheAppearanceKeepsTheLastTheme) {
    QWidget root;
    auto* owned = new FakeSystemAppearance;
    owned->set({DesignColorScheme::dark, DesignColorSchemeContrast::standard, false});
    DesignThemeEnvironment* environment =
        new DesignThemeEnvironment(root, *owned, DesignThemePreference::system, DesignMotionPreference::system);
    // The environment was given a reference to this object, so setPreferences below has to resolve
    // the theme without calling it.
    delete owned;
    environment->setPreferences(DesignThemePreference::highContrast, DesignMotionPreference::system);
    EXPECT_EQ(environment->theme(), DesignRuntimeTheme(ColorMode::highContrast, false));
}

} // namespace
} // namespace LQBatchRename
