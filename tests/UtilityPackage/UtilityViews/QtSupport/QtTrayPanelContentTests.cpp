/*
 * Checks the path of a custom tray panel: a host's builder makes a widget from the context, the
 * adapter wraps it in a handle, and takeQtTrayPanelWidget() unwraps it and passes ownership to the
 * caller. The tests also cover handles that hold no widget and handles destroyed before their
 * widget was taken.
 */
#include "UtilityPackage/UtilityViews/QtSupport/QtTrayPanelContent.h"
#include "support/QtTestApplication.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace LQBatchRename::Views {
namespace {

using Utility::UtilityTrayCustomPresentationContext;

TEST(QtTrayPanelContent, TheAdapterTakesTheWidgetTheHostBuiltFromTheContext) {
    Testing::qtTestApplication();
    int dismissed = 0;
    const auto panel = makeQtTrayCustomPresentation({300, 200}, [](const UtilityTrayCustomPresentationContext& context) {
        auto label = std::make_unique<QLabel>(QString::fromStdString(context.shellContext.versionText.value_or("")));
        label->setObjectName("host.panel");
        // The context is captured by value because the link can be activated long after the
        // builder has returned and its reference parameter has ended.
        QObject::connect(label.get(), &QLabel::linkActivated, [context](const QString&) { context.dismiss(); });
        return label;
    });
    EXPECT_EQ(panel.contentSize, (Utility::UtilitySize{300, 200}));

    UtilityTrayCustomPresentationContext context{.shellContext = {.versionText = "V2.0"},
                                                 .dismissAction = [&dismissed] { ++dismissed; }};
    std::unique_ptr<QWidget> widget = takeQtTrayPanelWidget(panel.makeViewController(context));
    auto* label = qobject_cast<QLabel*>(widget.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), "host.panel");
    EXPECT_EQ(label->text(), "V2.0");
    emit label->linkActivated("close");
    EXPECT_EQ(dismissed, 1);

    // Each opening builds anew.
    std::unique_ptr<QWidget> again = takeQtTrayPanelWidget(panel.makeViewController(context));
    ASSERT_NE(again, nullptr);
    // The first widget is still alive here, so two different addresses prove two separate builds.
    EXPECT_NE(again.get(), widget.get());
}

TEST(QtTrayPanelContent, HandlesTheAdapterCannotShowGiveNoWidget) {
    Testing::qtTestApplication();
    // A handle type the adapter did not create; it must be recognised as foreign and give null
    // instead of being cast blindly.
    struct Foreign final : Utility::UtilityTrayPanelContent {};
    EXPECT_EQ(takeQtTrayPanelWidget(nullptr), nullptr);
    EXPECT_EQ(takeQtTrayPanelWidget(std::make_unique<Foreign>()), nullptr);

    const auto empty = makeQtTrayCustomPresentation({1, 1}, [](const UtilityTrayCustomPresentationContext&) { return nullptr; });
    EXPECT_EQ(takeQtTrayPanelWidget(empty.makeViewController({})), nullptr);
    // Without a builder there is no handle at all, whereas a builder that returns null, as above,
    // is checked through the unwrapping step.
    const auto noBuilder = makeQtTrayCustomPresentation({1, 1}, nullptr);
    EXPECT_EQ(noBuilder.makeViewController({}), nullptr);

    // A handle dropped before the adapter took its widget destroys the widget with it.
    QPointer<QWidget> built;
    const auto panel = makeQtTrayCustomPresentation({1, 1}, [&built](const UtilityTrayCustomPresentationContext&) {
        auto widget = std::make_unique<QWidget>();
        built = widget.get();
        return widget;
    });
    panel.makeViewController({}).reset();
    EXPECT_TRUE(built.isNull());
}

} // namespace
} // namespace LQBatchRename::Views
