#include "App/Entrypoints/FinderMenuIntegrationSync.h"

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuVisibilityObserver.h"

#include <gtest/gtest.h>

namespace {

using LQBatchRename::FinderMenuIntegrationSync;
using LQBatchRename::FinderMenuVisibilityObserving;

// Hands the test the observer it was given, so the test decides when the suite "changed".
class ManualObserver final : public FinderMenuVisibilityObserving {
public:
    bool start(Observer observer) override {
        if (refuse) return false;
        current = std::move(observer);
        return true;
    }
    void stop() override { current = nullptr; }
    void suiteChanged() const {
        if (current) current();
    }

    Observer current;
    bool refuse = false;
};

struct SyncFixture {
    ManualObserver observer;
    bool enabled = false;
    int syncRuns = 0;
    FinderMenuIntegrationSync sync{observer, [this] { return enabled; }, [this] { ++syncRuns; }};
};

TEST(FinderMenuIntegrationSync, RunsTheHelperOnlyWhenTheFlagReadsOtherwise) {
    SyncFixture f;
    ASSERT_TRUE(f.sync.start());
    ASSERT_EQ(f.syncRuns, 1);

    f.observer.suiteChanged(); // another key of the suite was written
    EXPECT_EQ(f.syncRuns, 1);

    f.enabled = true;
    f.observer.suiteChanged();
    EXPECT_EQ(f.syncRuns, 2);
    f.observer.suiteChanged();
    EXPECT_EQ(f.syncRuns, 2);

    f.enabled = false;
    f.observer.suiteChanged();
    EXPECT_EQ(f.syncRuns, 3);
}

// At start the integration is brought in step once, whichever way the flag reads: files an earlier
// copy of the program wrote elsewhere are rewritten, or removed while the menu is off.
TEST(FinderMenuIntegrationSync, SyncsOnceAtStartAndTakesTheFlagAsItReadsThen) {
    for (const bool enabled : {true, false}) {
        SyncFixture f;
        f.enabled = enabled;
        ASSERT_TRUE(f.sync.start());
        EXPECT_EQ(f.syncRuns, 1);
        f.observer.suiteChanged();
        EXPECT_EQ(f.syncRuns, 1);
    }
}

TEST(FinderMenuIntegrationSync, StopsFollowingTheSuite) {
    SyncFixture f;
    ASSERT_TRUE(f.sync.start());
    f.sync.stop();
    EXPECT_FALSE(f.observer.current);

    SyncFixture refused;
    refused.observer.refuse = true;
    EXPECT_FALSE(refused.sync.start());
}

} // namespace
