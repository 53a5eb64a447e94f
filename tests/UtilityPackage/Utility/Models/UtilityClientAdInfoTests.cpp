#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Utility {
namespace {

using BatchRenameCore::parseJSON;

UtilityClientAdInfo utilityClientAdInfoDecode(const std::string& body) {
    return UtilityClientAdInfo::fromJSON(parseJSON(body));
}

TEST(UtilityClientAdInfo, EmptyObjectGivesTheDefaults) {
    const UtilityClientAdInfo item = utilityClientAdInfoDecode("{}");
    EXPECT_EQ(item.id, std::nullopt);
    EXPECT_EQ(item.goodsId, std::nullopt);
    EXPECT_EQ(item.sort, std::nullopt);
    EXPECT_EQ(item.backgroundColor, "transparent");
    EXPECT_EQ(item.gradientColor, "transparent");
    EXPECT_EQ(item.fontColor, "#444");
    EXPECT_EQ(item.fontSize, 12);
    EXPECT_EQ(item.type, 0);
    EXPECT_EQ(item.fillet, 0);
    for (const std::string* text : {&item.goodsName, &item.url, &item.config, &item.aTypeDesc, &item.trumpet, &item.name})
        EXPECT_EQ(*text, "");
    // Members that give nothing take the same defaults.
    EXPECT_EQ(utilityClientAdInfoDecode(R"({"id":null,"goods_id":"abc","background_color":[],"font_size":null,"font_color":{},)"
                     R"("type":"x","fillet":"1.5","gradient_color":null,"sort":"+"})"),
              item);
}

TEST(UtilityClientAdInfo, ReadsEveryMemberLeniently) {
    const UtilityClientAdInfo item =
        utilityClientAdInfoDecode(R"({"id":"3","goods_id":"-7","background_color":"#FFF","goods_name":12.5,"font_size":" 14 ",)"
               R"("font_color":"#333","url":"https://a.test/x","sort":2.9,"config":false,"type":true,)"
               R"("a_type_desc":"活动","gradient_color":"#F00","fillet":"8","trumpet":"https://a.test/t.png",)"
               R"("name":1,"extra":"ignored"})");
    UtilityClientAdInfo expected;
    expected.id = 3;
    expected.goodsId = -7;
    expected.backgroundColor = "#FFF";
    expected.goodsName = "12.5";
    expected.fontSize = 14;
    expected.fontColor = "#333";
    expected.url = "https://a.test/x";
    expected.sort = 2;
    expected.config = "0";
    expected.type = 1;
    expected.aTypeDesc = "活动";
    expected.gradientColor = "#F00";
    expected.fillet = 8;
    expected.trumpet = "https://a.test/t.png";
    expected.name = "1";
    EXPECT_EQ(item, expected);
}

TEST(UtilityClientAdInfo, FontSizeTable) {
    struct Case {
        const char* json;
        std::int64_t expected;
    };
    for (const Case& c : {Case{R"("14")", 14}, Case{R"(" 14 ")", 14}, Case{R"("14px")", 12}, Case{"13.9", 13},
                          Case{"true", 1}, Case{"null", 12}})
        EXPECT_EQ(utilityClientAdInfoDecode(std::string(R"({"font_size":)") + c.json + "}").fontSize, c.expected) << c.json;
}

TEST(UtilityClientAdInfo, GoodsNameTextTable) {
    struct Case {
        const char* json;
        const char* expected;
    };
    for (const Case& c : {Case{"12.5", "12.5"}, Case{"12.0", "12"}, Case{"false", "0"}, Case{"[1]", ""},
                          Case{R"(" a ")", " a "}})
        EXPECT_EQ(utilityClientAdInfoDecode(std::string(R"({"goods_name":)") + c.json + "}").goodsName, c.expected) << c.json;
}

TEST(UtilityClientAdInfo, RefusesAValueThatIsNotAnObject) {
    for (const char* body : {"[]", "1", R"("x")", "null"})
        EXPECT_THROW(utilityClientAdInfoDecode(body), BatchRenameCore::DecodingError) << body;
}

TEST(UtilityClientAdInfo, EncodesAllMembersLeavingOutAbsentIdentifiers) {
    const UtilityClientAdInfo defaults;
    EXPECT_EQ(BatchRenameCore::encodeCanonicalJSON(defaults.toJSON()),
              R"({"a_type_desc":"","background_color":"transparent","config":"","fillet":0,"font_color":"#444",)"
              R"("font_size":12,"goods_name":"","gradient_color":"transparent","name":"","trumpet":"","type":0,"url":""})");
    EXPECT_EQ(UtilityClientAdInfo::fromJSON(defaults.toJSON()), defaults);

    UtilityClientAdInfo item;
    item.id = 0;
    item.goodsId = -9223372036854775807 - 1;
    item.sort = 5;
    item.goodsName = "12";
    item.fontSize = -1;
    const BatchRenameCore::JSONValue json = item.toJSON();
    EXPECT_EQ(json.asObject().at("id"), BatchRenameCore::JSONValue(0));
    EXPECT_EQ(json.asObject().at("goods_name"), BatchRenameCore::JSONValue("12"));
    EXPECT_EQ(UtilityClientAdInfo::fromJSON(json), item);
    EXPECT_EQ(UtilityClientAdInfo::fromJSON(parseJSON(BatchRenameCore::encodeCanonicalJSON(json))), item);
}

} // namespace
} // namespace Utility
