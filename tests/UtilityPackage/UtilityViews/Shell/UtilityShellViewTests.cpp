#include "UtilityPackage/UtilityViews/Shell/UtilityShellView.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityServiceGraph.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace Utility {
namespace {

using L = ContentShellLayer;

// A root model without a coordinator whose store lives in a temporary folder, under a root view
// whose page overlay hands back the binding it was given.
struct RootViewFixture {
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor main{clock};
    QTemporaryDir folder;
    std::shared_ptr<StartupConfigStore> store;
    std::shared_ptr<UtilityShellRootModel> model;
    std::optional<ContentShellWebViewBinding> overlayBinding;
    std::unique_ptr<UtilityShellView> view;

    RootViewFixture() {
        LQBatchRename::Testing::qtTestApplication();
        const UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
        const std::string root = folder.path().toStdString();
        store = UtilityServiceGraph::makeStartupConfigStore(
            configuration, [root](std::string_view name) -> std::optional<std::string> {
                if (name == "HOME") return root;
                if (name == "XDG_DATA_HOME") return root + "/data";
                if (name == "XDG_CACHE_HOME") return root + "/cache";
                return std::nullopt;
            });
        UtilityShellRootModelEnvironment environment;
        environment.mainExecutor = &main;
        environment.clock = &clock;
        environment.startupConfigStore = store;
        model = std::make_shared<UtilityShellRootModel>(configuration, nullptr, UtilityShellChromeStyle::hostOwned,
                                                        std::move(environment));
        ContentShellViewFactories factories;
        factories.webOverlay.make = [this](const ContentShellInputs& inputs, QWidget* parent) {
            overlayBinding = view->contentView()->webViewBinding(*inputs.webView);
            return new QWidget(parent);
        };
        view = std::make_unique<UtilityShellView>(model, factories, nullptr,
                                                  [](const UtilityShellContext&, QWidget* parent) { return new QWidget(parent); });
        view->resize(640, 480);
        view->show();
    }
};

TEST(UtilityShellViewTest, RedrawsOnEveryChangeOfTheRootModel) {
    RootViewFixture fx;
    ASSERT_TRUE(fx.folder.isValid());
    ContentShellView& content = *fx.view->contentView();
    EXPECT_EQ(content.inputs().updateReminderStore, fx.store);
    EXPECT_EQ(content.inputs().chromeStyle, UtilityShellChromeStyle::hostOwned);
    EXPECT_EQ(content.inputs().versionText, fx.model->versionText());
    EXPECT_EQ(content.layerView(L::webOverlay), nullptr);

    const auto page = UtilityWebViewPresentation::make("https://example.com/a", UtilityWebViewOptions{});
    fx.model->setWebView(page);
    EXPECT_NE(content.layerView(L::webOverlay), nullptr);
    EXPECT_NE(content.layerView(L::webClickShield), nullptr);
    EXPECT_EQ(content.layerView(L::webOverlay)->geometry(), QRect(0, 0, 640, 480));

    // The overlay writes through its binding into the model; the page going removes both layers.
    ASSERT_TRUE(fx.overlayBinding.has_value());
    UtilityWebViewPresentation loaded = page;
    loaded.isPageLoaded = true;
    fx.overlayBinding->set(loaded);
    EXPECT_EQ(fx.model->state().webView, loaded);
    EXPECT_EQ(content.inputs().webView, loaded);

    content.inputs().setWebView(std::nullopt);
    EXPECT_EQ(fx.model->state().webView, std::nullopt);
    EXPECT_EQ(content.layerView(L::webOverlay), nullptr);
    EXPECT_EQ(content.layerView(L::webClickShield), nullptr);
    EXPECT_TRUE(fx.overlayBinding->get().isPageLoaded) << "the overlay still reads the last page it showed";
}

TEST(UtilityShellViewTest, CloseActionsDoNothingOnceTheModelIsGone) {
    RootViewFixture fx;
    const ContentShellInputs inputs = fx.view->contentView()->inputs();
    fx.view.reset();
    fx.model.reset();
    // The actions hold the model weakly: under the address sanitizer a strong or dangling hold fails.
    EXPECT_NO_THROW(inputs.dismissAbout());
    EXPECT_NO_THROW(inputs.dismissUpdatePrompt());
    EXPECT_NO_THROW(inputs.setWebView(std::nullopt));
}

} // namespace
} // namespace Utility
