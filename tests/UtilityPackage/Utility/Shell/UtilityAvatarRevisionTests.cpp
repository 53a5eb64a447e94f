/*
 * Checks the counter that tells an avatar view when to redraw, and the rule for which picture
 * addresses may be fetched. UtilityAvatarRevision watches a shared UtilityRuntimeState and
 * compares each published user record with the last one it saw. When they differ it raises its
 * revision and calls the redraw callback.
 */
#include "UtilityPackage/Utility/Shell/UtilityAvatarRevision.h"

#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"

#include <gtest/gtest.h>

#include <vector>

namespace Utility {
namespace {

// Everything but the picture is fixed, so two calls with the same address give equal records.
UserData user(std::optional<std::string> picture) {
    UserData data;
    data.userId = "u1";
    data.userName = "someone";
    data.headPortrait = std::move(picture);
    return data;
}

TEST(UtilityAvatarRevision, CountsEachChangedUserRecordOnce) {
    auto state = std::make_shared<UtilityRuntimeState>();
    int redraws = 0;
    UtilityAvatarRevision avatar(state, [&] { ++redraws; });
    EXPECT_EQ(avatar.revision(), 0);
    EXPECT_EQ(avatar.pictureAddress(), std::nullopt);

    state->setUserData(user("https://img.example/a.png")); // sign-in
    EXPECT_EQ(avatar.revision(), 1);
    EXPECT_EQ(avatar.pictureAddress(), "https://img.example/a.png");

    state->setUserData(user("https://img.example/a.png")); // the same record published again
    // Publishing an equal record or changing something other than the user must leave the count at
    // 1.
    state->setClientAdInfo({});                            // another fact
    EXPECT_EQ(avatar.revision(), 1);

    state->setUserData(user("https://img.example/b.png")); // a new picture
    EXPECT_EQ(avatar.revision(), 2);

    auto renamed = user("https://img.example/b.png");
    renamed.userName = "renamed"; // any other field counts too
    state->setUserData(renamed);
    EXPECT_EQ(avatar.revision(), 3);

    state->clearUserData(); // sign-out: three assignments, one changed record
    EXPECT_EQ(avatar.revision(), 4);
    EXPECT_EQ(avatar.observedUserData(), std::nullopt);
    // One redraw for each step of the revision: sign-in, new picture, new name and sign-out.
    EXPECT_EQ(redraws, 4);
}

TEST(UtilityAvatarRevision, StartsFromTheRecordOfItsConstructionAndStopsWhenDropped) {
    auto state = std::make_shared<UtilityRuntimeState>();
    state->setUserData(user("https://img.example/a.png"));
    int redraws = 0;
    {
        UtilityAvatarRevision avatar(state, [&] { ++redraws; });
        // The record present at construction is the starting point, so publishing it again below
        // counts as no change.
        EXPECT_EQ(avatar.observedUserData(), user("https://img.example/a.png"));
        state->setUserData(user("https://img.example/a.png"));
        EXPECT_EQ(avatar.revision(), 0);
    }
    // The avatar object went out of scope above, so this real change must no longer reach the
    // callback, which refers to a local variable.
    state->setUserData(std::nullopt);
    EXPECT_EQ(redraws, 0);
}

TEST(UtilityAvatarRevision, PictureAddressOnlyForFetchableAddresses) {
    // True needs http or https in any letter case and a host. Rows with another scheme, no host,
    // whitespace or a length of 5020 characters (20 for the prefix plus 5000) give no address.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"https://img.example/a.png", true},
        {"HTTP://img.example:8080/a.png?x=1", true},
        {"http://[::1]:9/a.png", true},
        {std::nullopt, false},
        {"", false},
        {"not a url", false},
        {"file:///etc/passwd", false},
        {"data:image/png;base64,AAAA", false},
        {"ftp://img.example/a.png", false},
        {"https://", false},
        {"https:///a.png", false},
        {"https://user@/a.png", false},
        {"https://img.example/a b.png", false},
        {"https://img.example/a\n.png", false},
        {"/relative/a.png", false},
        {"https://img.example/" + std::string(5000, 'a'), false},
    };
    for (const auto& [address, fetchable] : cases) {
        const auto picture = utilityAvatarPictureAddress(user(address));
        // Prints the address on failure, because the rows have no names of their own.
        EXPECT_EQ(picture.has_value(), fetchable) << address.value_or("<none>");
    }
    EXPECT_EQ(utilityAvatarPictureAddress(std::nullopt), std::nullopt);
}

} // namespace
} // namespace Utility
