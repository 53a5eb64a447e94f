// The least forms of the service's models: what each decodes from a JSON object, which members
// are read strictly and which by the flexible text rule.

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"
#include "UtilityPackage/Utility/Models/UserData.h"

#include <gtest/gtest.h>

namespace Utility {
namespace {

using BatchRenameCore::parseJSON;

TEST(DoLoadInfoDataDecoding, ReadsItsMembersStrictlyAsText) {
    EXPECT_EQ(DoLoadInfoData::fromJSON(parseJSON(
                  R"({"OlVersion":"2.0","Version":"1.0","UpdateMemo":"","LoadUrl":"ad:1;logpost:1","x":5})")),
              (DoLoadInfoData{"2.0", "1.0", "", "ad:1;logpost:1"}));
    EXPECT_EQ(DoLoadInfoData::fromJSON(parseJSON(R"({"Version":null})")), DoLoadInfoData{});
    for (const char* body : {R"({"Version":1})", R"({"OlVersion":true})", R"({"LoadUrl":{}})", "[]", R"("x")"})
        EXPECT_THROW(DoLoadInfoData::fromJSON(parseJSON(body)), BatchRenameCore::DecodingError) << body;
}

TEST(UserDataDecoding, ReadsItsMembersByTheFlexibleTextRule) {
    EXPECT_EQ(UserData::fromJSON(parseJSON(
                  R"({"u_id":12345,"u_name":"李雷","head_portrait":null,"login_method":8.0,"token":"t"})")),
              (UserData{"12345", "李雷", std::nullopt, "8"}));
    EXPECT_EQ(UserData::fromJSON(parseJSON(R"({"u_id":{"a":1},"u_name":[1],"login_method":true})")),
              (UserData{std::nullopt, std::nullopt, std::nullopt, "1"}));
    EXPECT_THROW(UserData::fromJSON(parseJSON("[]")), BatchRenameCore::DecodingError);
}

} // namespace
} // namespace Utility
