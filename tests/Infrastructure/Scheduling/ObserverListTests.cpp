#include "Infrastructure/Scheduling/ObserverList.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

// The one observer list behind every observable object (view models, the shell's states): order,
// registration changes from inside a call, and tokens that outlive the list.
TEST(ObserverList, CallsInOrderAndHonoursChangesMadeDuringANotification) {
    ObserverList<int> list;
    std::vector<std::string> calls;
    ObservationToken second;
    std::optional<ObservationToken> added;
    ObservationToken first = list.add([&](const int& change) {
        calls.push_back("first " + std::to_string(change));
        second.reset(); // dropped during this notification: not called again
        if (!added) added = list.add([&](const int& c) { calls.push_back("added " + std::to_string(c)); });
    });
    second = list.add([&](const int& change) { calls.push_back("second " + std::to_string(change)); });
    EXPECT_FALSE(list.empty());

    list.notify(1);
    list.notify(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 2", "added 2"}));

    first.reset();
    added.reset();
    EXPECT_TRUE(list.empty());
    list.notify(3);
    EXPECT_EQ(calls.size(), 3u);
}

TEST(ObserverList, TokenOutlivesTheListAndMovesItsRegistration) {
    int calls = 0;
    ObservationToken kept;
    {
        auto list = std::make_unique<ObserverList<int>>();
        ObservationToken token = list->add([&](const int&) { ++calls; });
        kept = std::move(token);
        token.reset(); // the moved-from token no longer holds the registration
        list->notify(0);
        EXPECT_EQ(calls, 1);
    }
    kept.reset(); // after the list is gone: nothing to touch, no crash
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace LQBatchRename
