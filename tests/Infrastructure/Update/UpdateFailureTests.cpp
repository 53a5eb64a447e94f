#include "Infrastructure/Update/UpdateContracts.h"

#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace LQBatchRename {
namespace {

using Case = UpdateFailure::Case;
using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;

struct Spelling {
    Case kind;
    const char* raw;
};

// The stored and shown raw values, written out apart from the table in the header.
constexpr Spelling kSpellings[] = {
    {Case::offline, "offline"},
    {Case::unavailable, "unavailable"},
    {Case::invalidSignature, "invalidSignature"},
    {Case::rollbackRejected, "rollbackRejected"},
    {Case::untrustedOrigin, "untrustedOrigin"},
    {Case::invalidConfiguration, "invalidConfiguration"},
    {Case::adapterFailure, "adapterFailure"},
};

TEST(UpdateFailure, EveryCaseRoundTripsThroughItsRawValueAndJSON) {
    ASSERT_EQ(BatchRenameCore::allCases<Case>().size(), std::size(kSpellings));
    for (const Spelling& row : kSpellings) {
        SCOPED_TRACE(row.raw);
        const UpdateFailure failure(row.kind);
        EXPECT_EQ(failure.rawValue(), row.raw);
        EXPECT_STREQ(failure.what(), row.raw);
        EXPECT_EQ(UpdateFailure::fromRawValue(row.raw), failure);
        EXPECT_EQ(encodeUpdateFailure(failure), JSONValue(row.raw));
        EXPECT_EQ(decodeUpdateFailure(JSONValue(row.raw)), failure);
    }
}

TEST(UpdateFailure, ParsingIsExactAndCaseSensitive) {
    for (const char* text : {"Offline", "OFFLINE", "offline ", "", "rollback-rejected", "dmg"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(UpdateFailure::fromRawValue(text).has_value());
    }
}

TEST(UpdateFailure, DecodingRejectsOtherTextsAndNonStrings) {
    try {
        decodeUpdateFailure(JSONValue("Offline"));
        FAIL() << "decoded an unknown raw value";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Case::dataCorrupted);
    }
    for (const JSONValue& value : {JSONValue(1), JSONValue(nullptr), JSONValue(true), JSONValue(BatchRenameCore::JSONArray{})}) {
        try {
            decodeUpdateFailure(value);
            FAIL() << "decoded a value that is not a string";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Case::typeMismatch);
        }
    }
}

TEST(UpdateFailure, IsThrownAsATypedErrorAndComparedByCase) {
    try {
        throw UpdateFailure::untrustedOrigin();
    } catch (const BatchRenameCore::LQError& error) {
        EXPECT_STREQ(error.what(), "untrustedOrigin");
        const auto* failure = dynamic_cast<const UpdateFailure*>(&error);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(*failure, UpdateFailure::untrustedOrigin());
    }
    EXPECT_NE(UpdateFailure::offline(), UpdateFailure::unavailable());
    std::unordered_set<UpdateFailure> set{UpdateFailure::offline(), UpdateFailure::offline(), UpdateFailure::adapterFailure()};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace LQBatchRename
