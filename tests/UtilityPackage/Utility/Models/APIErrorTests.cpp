#include "UtilityPackage/Utility/Models/APIError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Utility::APIError;

TEST(APIError, DescriptionsAreTheFixedEnglishTextsAndTheServersMessage) {
    EXPECT_EQ(APIError::httpError(404).errorDescription(), "HTTP 404");
    EXPECT_EQ(APIError::httpError(-1).errorDescription(), "HTTP -1");
    EXPECT_EQ(APIError::businessError("账号已冻结 (code 7)").errorDescription(), "账号已冻结 (code 7)");
    EXPECT_EQ(APIError::businessError("").errorDescription(), "");
    EXPECT_EQ(APIError::invalidURL().errorDescription(), "Invalid URL");
}

TEST(APIError, EqualByCaseAndPayload) {
    EXPECT_EQ(APIError::httpError(500), APIError::httpError(500));
    EXPECT_NE(APIError::httpError(500), APIError::httpError(502));
    EXPECT_EQ(APIError::businessError("a"), APIError::businessError("a"));
    EXPECT_NE(APIError::businessError("a"), APIError::businessError("b"));
    EXPECT_EQ(APIError::invalidURL(), APIError::invalidURL());
    // Cases differ even where the unused payloads happen to agree.
    EXPECT_NE(APIError::httpError(0), APIError::invalidURL());
    EXPECT_NE(APIError::businessError(""), APIError::invalidURL());
}

TEST(APIError, ThrowsAsTheProjectsTypedErrorWithTheCaseName) {
    try {
        throw APIError::httpError(503);
    } catch (const BatchRenameCore::LQError& error) {
        EXPECT_STREQ(error.what(), "httpError");
    }
    EXPECT_STREQ(APIError::businessError("x").what(), "businessError");
    EXPECT_STREQ(APIError::invalidURL().what(), "invalidURL");
}

} // namespace
