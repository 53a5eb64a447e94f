#include "UtilityPackage/Utility/Models/UserData.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Utility {
namespace {

using BatchRenameCore::parseJSON;

TEST(UserData, ReadsNumbersAndBooleansAsText) {
    const UserData user = UserData::fromJSON(parseJSON(R"({"u_id":1001,"login_method":8})"));
    EXPECT_EQ(user, (UserData{"1001", std::nullopt, std::nullopt, "8"}));
    EXPECT_EQ(user.serverIsDeviceLoginUser(), true);
    EXPECT_EQ(UserData::fromJSON(parseJSON(R"({"u_id":true})")).userId, "1");
    EXPECT_THROW(UserData::fromJSON(parseJSON(R"("u_id")")), BatchRenameCore::DecodingError);
}

TEST(UserData, DeviceLoginFlagComesFromTheTrimmedLoginMethod) {
    struct Case {
        std::optional<std::string> loginMethod;
        std::optional<bool> expected;
    };
    for (const Case& c : {Case{"8", true}, Case{" 8\n", true}, Case{"\u30008\u3000", true}, Case{"1", false},
                          Case{"08", false}, Case{"8.0", false}, Case{"   ", std::nullopt}, Case{"", std::nullopt},
                          Case{std::nullopt, std::nullopt}}) {
        const UserData user{"1", std::nullopt, std::nullopt, c.loginMethod};
        EXPECT_EQ(user.serverIsDeviceLoginUser(), c.expected) << c.loginMethod.value_or("(absent)");
    }
}

TEST(UserData, EncodesPresentMembersOnlyAndReadsThemBack) {
    const UserData full{"7", "李雷", "https://a.test/p.png", " 8"};
    EXPECT_EQ(BatchRenameCore::encodeCanonicalJSON(full.toJSON()),
              R"({"head_portrait":"https://a.test/p.png","login_method":" 8","u_id":"7","u_name":"李雷"})");
    EXPECT_EQ(UserData::fromJSON(full.toJSON()), full);
    const UserData partial{std::nullopt, "", std::nullopt, std::nullopt};
    EXPECT_EQ(BatchRenameCore::encodeCanonicalJSON(partial.toJSON()), R"({"u_name":""})");
    EXPECT_EQ(UserData::fromJSON(partial.toJSON()), partial);
}

} // namespace
} // namespace Utility
