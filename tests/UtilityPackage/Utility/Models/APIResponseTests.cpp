#include "UtilityPackage/Utility/Models/APIResponse.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;
using BatchRenameCore::parseJSON;
using Utility::APIResponse;

struct Product {
    std::string name;
    static Product fromJSON(const JSONValue& json) {
        return {BatchRenameCore::JSONObjectReader(json).requiredString("name")};
    }
    friend bool operator==(const Product&, const Product&) = default;
};

APIResponse<Product> decode(const std::string& body) {
    return APIResponse<Product>::fromJSON(parseJSON(body));
}

struct SuccessCase {
    const char* name;
    std::string body;
    bool success;
    std::optional<std::string> payload;
};

class APIResponseSuccess : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(APIResponseSuccess, JudgesStatusAndPicksPayload) {
    const APIResponse<Product> response = decode(GetParam().body);
    EXPECT_EQ(response.isSuccess(), GetParam().success);
    const std::optional<Product>& payload = response.payload();
    ASSERT_EQ(payload.has_value(), GetParam().payload.has_value());
    if (payload) {
        EXPECT_EQ(payload->name, *GetParam().payload);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, APIResponseSuccess,
    ::testing::Values(
        SuccessCase{"ErrnoWithData", R"({"errno":"1000","data":{"name":"d"}})", true, "d"},
        SuccessCase{"ResultCodeWithRes", R"({"result_code":"1000","res":{"name":"r"}})", true, "r"},
        SuccessCase{"EitherCodeSuffices", R"({"errno":"2001","result_code":"1000","data":{"name":"d"}})", true, "d"},
        SuccessCase{"ErrnoWinsOverFailedResultCode", R"({"errno":"1000","result_code":"9"})", true, std::nullopt},
        SuccessCase{"TrailingBlankIsNoSuccess", R"({"errno":"1000 ","data":{"name":"d"}})", false, "d"},
        SuccessCase{"DecimalTextIsNoSuccess", R"({"errno":"1000.0"})", false, std::nullopt},
        SuccessCase{"MissingCodesAreNoSuccess", R"({"data":{"name":"d"}})", false, "d"},
        SuccessCase{"NullCodesAreNoSuccess", R"({"errno":null,"result_code":null})", false, std::nullopt},
        SuccessCase{"ResWinsOverData", R"({"errno":"1000","data":{"name":"d"},"res":{"name":"r"}})", true, "r"},
        SuccessCase{"NullDataWithoutResIsNoPayload", R"({"errno":"1000","data":null})", true, std::nullopt},
        SuccessCase{"NullResFallsBackToData", R"({"errno":"1000","data":{"name":"d"},"res":null})", true, "d"},
        SuccessCase{"UnknownMembersAreIgnored", R"({"errno":"1000","extra":[1,{}],"Data":5,"res":{"name":"r"}})", true, "r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(APIResponse, ErrorMessageIsTheMessageEvenWhenEmptyElseAFixedText) {
    EXPECT_EQ(decode(R"({"errno":"3","message":"设备未登录"})").errorMessage(), "设备未登录");
    EXPECT_EQ(decode(R"({"errno":"3","message":""})").errorMessage(), "");
    EXPECT_EQ(decode(R"({"errno":"3"})").errorMessage(), "Unknown API error");
    EXPECT_EQ(decode(R"({"errno":"3","message":null})").errorMessage(), "Unknown API error");
}

TEST(APIResponse, KeepsEveryFieldAsRead) {
    const APIResponse<Product> response =
        decode(R"({"errno":"7","result_code":"8","message":"m","data":{"name":"d"},"res":{"name":"r"}})");
    EXPECT_EQ(response.errno_, "7");
    EXPECT_EQ(response.resultCode, "8");
    EXPECT_EQ(response.message, "m");
    EXPECT_EQ(response.data, Product{"d"});
    EXPECT_EQ(response.res, Product{"r"});
}

struct FailureCase {
    const char* name;
    std::string body;
    DecodingError expected;
};

class APIResponseRefusal : public ::testing::TestWithParam<FailureCase> {};

// The status members are strict texts: a number there is a decoding error, not a failed status.
// The first fault in reading order is the one reported.
TEST_P(APIResponseRefusal, FailsWithTheDecodersError) {
    try {
        decode(GetParam().body);
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error, GetParam().expected) << error.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, APIResponseRefusal,
    ::testing::Values(
        FailureCase{"NumberErrno", R"({"errno":1000,"data":{"name":"d"}})", {DecodingError::Case::typeMismatch, "errno"}},
        FailureCase{"BooleanResultCode", R"({"result_code":true})", {DecodingError::Case::typeMismatch, "result_code"}},
        FailureCase{"ObjectMessage", R"({"errno":"1000","message":{}})", {DecodingError::Case::typeMismatch, "message"}},
        FailureCase{"StatusBeforePayload", R"({"data":7,"message":5})", {DecodingError::Case::typeMismatch, "message"}},
        FailureCase{"DataBeforeRes", R"({"errno":"1000","data":{},"res":7})", {DecodingError::Case::keyNotFound, "name"}},
        FailureCase{"ResThatDoesNotDecode", R"({"errno":"1000","res":{"name":3}})", {DecodingError::Case::typeMismatch, "name"}},
        FailureCase{"ArrayBody", R"([{"errno":"1000"}])", {DecodingError::Case::typeMismatch, ""}},
        FailureCase{"StringBody", R"("1000")", {DecodingError::Case::typeMismatch, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(APIResponse, PassesThePayloadDecodersOwnErrorOnUnchanged) {
    struct PayloadRefused {
        int code;
    };
    const auto refuse = [](const JSONValue&) -> Product { throw PayloadRefused{42}; };
    try {
        APIResponse<Product>::fromJSON(parseJSON(R"({"errno":"1000","res":{"name":"r"}})"), refuse);
        FAIL() << "decoded";
    } catch (const PayloadRefused& error) {
        EXPECT_EQ(error.code, 42);
    }
    // A decoder that is never called: no payload member, or a null one.
    const auto response = APIResponse<Product>::fromJSON(parseJSON(R"({"errno":"1000","data":null})"), refuse);
    EXPECT_FALSE(response.payload());
}

TEST(APIResponse, CodingKeysCarryTheWireNames) {
    using Keys = Utility::APIResponseCodingKeys;
    std::string names;
    for (Keys key : BatchRenameCore::allCases<Keys>()) names += std::string(BatchRenameCore::rawValue(key)) + ",";
    EXPECT_EQ(names, "errno,result_code,message,data,res,");
    EXPECT_EQ(BatchRenameCore::fromRawValue<Keys>("result_code"), Keys::resultCode);
    EXPECT_EQ(BatchRenameCore::fromRawValue<Keys>("resultCode"), std::nullopt);
}

} // namespace
