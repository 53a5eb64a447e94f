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

    f.observer.suiteChanged(); // another key of the suite was written
    EXPECT_EQ(f.syncRuns, 0);

    f.enabled = true;
    f.observer.suiteChanged();
    EXPECT_EQ(f.syncRuns, 1);
    f.observer.suiteChanged();
    EXPECT_EQ(f.syncRuns, 1);

    f.enabled = false;
    f.observer.suiteChanged();
    EXPECT_EQ(f.syncRuns, 2);
}

TEST(FinderMenuIntegrationSync, TakesTheFlagAsItReadsAtStart) {
    SyncFixture f;
    f.enabled = true;
    ASSERT_TRUE(f.sync.start());
    f.observer.suiteChanged();
    EXPECT_EQ(f.syncRuns, 0);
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
