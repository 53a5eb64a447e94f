#include "Infrastructure/Entrypoints/FinderServiceRegistrarV1.h"

#include "Infrastructure/Entrypoints/LQBatchRenameApplicationServicesHider.h"
#include "Infrastructure/Entrypoints/LinuxServicesApplicationV1.h"
#include "FinderServiceTestSupport.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Titles = std::vector<std::string>;

std::shared_ptr<ApplicationMenuV1> menuOf(std::vector<ApplicationMenuItemV1> items) {
    return std::make_shared<ApplicationMenuV1>(ApplicationMenuV1{std::move(items)});
}

Titles titlesOf(const ApplicationMenuV1& menu) {
    Titles titles;
    for (const auto& item : menu.items) titles.push_back(item.title);
    return titles;
}

// Records every step it is asked for, in order, into a log shared by all applications of a test.
struct RecordingApplication final : FinderServiceApplicationV1 {
    RecordingApplication(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    std::string name;
    std::vector<std::string>& log;
    std::shared_ptr<ApplicationMenuV1> menu;
    void clearServicesProvider() override { log.push_back(name + " provider"); }
    void clearServicesMenu() override { log.push_back(name + " menu"); }
    void updateDynamicServices() override { log.push_back(name + " update"); }
    ApplicationMenuV1* mainMenu() override { return menu.get(); }
};

EnvironmentLookupV1 environmentWith(std::optional<std::string> testMode) {
    return [testMode](std::string_view name) -> std::optional<std::string> {
        return name == "TEST_MODE" ? testMode : std::nullopt;
    };
}

std::shared_ptr<ApplicationMenuV1> applicationMainMenu() {
    return menuOf({{"LQBatchRename", menuOf({{"About", nullptr},
                                              {"Services", menuOf({{"Open", nullptr}})},
                                              {"服务", nullptr},
                                              {"services", nullptr},
                                              {"Quit", nullptr}})},
                   {"File", nullptr}});
}

struct Registration {
    explicit Registration(std::optional<std::string> testMode)
        : registrar(main, shared, environmentWith(std::move(testMode))) {
        shared->menu = applicationMainMenu();
    }
    void install(const std::shared_ptr<FinderServiceApplicationV1>& application = nullptr) {
        registrar.install(std::make_shared<TestSupport::ServicesEntry::RecordingSelectionHandler>(),
                          std::make_shared<DiscardingFinderServiceResultReporterV1>(), application);
    }
    Fakes::ManualMainExecutor main;
    std::vector<std::string> log;
    std::shared_ptr<RecordingApplication> shared = std::make_shared<RecordingApplication>("shared", log);
    FinderServiceRegistrarV1 registrar;
};

class FinderServiceRegistrarFullInstall : public ::testing::TestWithParam<std::optional<std::string>> {};

TEST_P(FinderServiceRegistrarFullInstall, ClearsTheEntryStripsTheMenuAndRepeatsThreeTimes) {
    Registration r(GetParam());
    r.install();

    EXPECT_EQ(r.log, (Titles{"shared provider", "shared menu", "shared update", "shared provider", "shared menu"}));
    EXPECT_EQ(titlesOf(*r.shared->menu), (Titles{"LQBatchRename", "File"}));
    EXPECT_EQ(titlesOf(*r.shared->menu->items[0].submenu), (Titles{"About", "services", "Quit"}));
    EXPECT_FALSE(r.registrar.isInstalled());

    r.log.clear();
    r.main.advance(99ms);
    EXPECT_TRUE(r.log.empty());
    r.main.advance(1ms);
    EXPECT_EQ(r.log, (Titles{"shared provider", "shared menu"}));
    r.main.advance(900ms);
    EXPECT_EQ(r.log.size(), 6u);
    EXPECT_EQ(r.main.pendingTimers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(TestModeOtherThanOne, FinderServiceRegistrarFullInstall,
                         ::testing::Values(std::nullopt, std::optional<std::string>("true"),
                                           std::optional<std::string>("0"), std::optional<std::string>(""),
                                           std::optional<std::string>("1 ")));

TEST(FinderServiceRegistrar, UnderTestModeOnlyClearsTheProvider) {
    Registration r("1");
    r.install();
    EXPECT_EQ(r.log, Titles{"shared provider"});
    EXPECT_EQ(titlesOf(*r.shared->menu->items[0].submenu), (Titles{"About", "Services", "服务", "services", "Quit"}));
    EXPECT_EQ(r.main.pendingTimers(), 0u);
    EXPECT_FALSE(r.registrar.isInstalled());
}

TEST(FinderServiceRegistrar, DelayedPassesActOnTheSharedApplicationAndUndoARebuild) {
    Registration r(std::nullopt);
    auto given = std::make_shared<RecordingApplication>("given", r.log);
    r.install(given);
    EXPECT_EQ(r.log, (Titles{"given provider", "given menu", "given update", "given provider", "given menu"}));
    EXPECT_EQ(titlesOf(*r.shared->menu->items[0].submenu), (Titles{"About", "Services", "服务", "services", "Quit"}))
        << "install itself touches only the given application";

    r.log.clear();
    r.main.advance(1s);
    EXPECT_EQ(r.log, (Titles{"shared provider", "shared menu", "shared provider", "shared menu", "shared provider",
                             "shared menu"}));
    EXPECT_EQ(titlesOf(*r.shared->menu->items[0].submenu), (Titles{"About", "services", "Quit"}));
}

TEST(FinderServiceRegistrar, APassRemovesAServicesItemAddedAfterInstall) {
    Registration r(std::nullopt);
    r.install();
    r.shared->menu->items.push_back({"服务", nullptr});
    r.main.advance(100ms);
    EXPECT_EQ(titlesOf(*r.shared->menu), (Titles{"LQBatchRename", "File"}));
}

TEST(FinderServiceRegistrar, DelayedPassesOutliveTheRegistrar) {
    Fakes::ManualMainExecutor main;
    std::vector<std::string> log;
    auto shared = std::make_shared<RecordingApplication>("shared", log);
    {
        FinderServiceRegistrarV1 registrar(main, shared, environmentWith(std::nullopt));
        registrar.install(nullptr, nullptr, nullptr);
    }
    log.clear();
    main.advance(1s);
    EXPECT_EQ(log.size(), 6u);
}

TEST(FinderServiceRegistrar, AnApplicationWithoutAMainMenuIsFine) {
    Fakes::ManualMainExecutor main;
    FinderServiceRegistrarV1 registrar(main, std::make_shared<LinuxServicesApplicationV1>(), environmentWith(std::nullopt));
    registrar.install(std::make_shared<TestSupport::ServicesEntry::RecordingSelectionHandler>(),
                      std::make_shared<DiscardingFinderServiceResultReporterV1>(), nullptr);
    main.advance(1s);
    EXPECT_FALSE(registrar.isInstalled());
}

TEST(ApplicationServicesHider, StripsHiddenTitlesAtAnyDepthAndNothingElse) {
    auto deepest = menuOf({{"使用岚桥批量重命名", nullptr}, {"Keep", nullptr}});
    auto menu = menuOf({{"A", menuOf({{"B", menuOf({{"C", deepest}})}})},
                        {"Services", menuOf({{"Inside", nullptr}})},
                        {"SERVICES", nullptr},
                        {"服务 ", nullptr}});
    LQBatchRenameApplicationServicesHider::strip(*menu);
    EXPECT_EQ(titlesOf(*menu), (Titles{"A", "SERVICES", "服务 "}));
    EXPECT_EQ(titlesOf(*deepest), Titles{"Keep"});
    EXPECT_EQ(LQBatchRenameApplicationServicesHider::hiddenMenuTitles(),
              (std::set<std::string>{"服务", "Services", "使用岚桥批量重命名"}));
}

} // namespace
} // namespace LQBatchRename
