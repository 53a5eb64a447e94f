/*
 * Checks a progress record's completed fraction and its JSON form, both written and read. The JSON
 * tests work on toJSON and fromJSON as a pair, so a record must come back equal from its own text.
 */
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

namespace BatchRenameCore {
namespace {

const UUID kID = *UUID::parse("0123ABCD-0000-4000-8000-00000000000F");

TEST(BatchExecutionProgress, FractionCompleted)
{
    // With a total of 0 the result is 1.0, so an empty batch counts as finished and nothing is
    // divided by zero. The next row is 1 completed of 4, or 0.25.
    EXPECT_EQ((BatchExecutionProgressV1{kID, 0, 0, 0, 0, 0, 0, 0}).fractionCompleted(), 1.0);
    EXPECT_EQ((BatchExecutionProgressV1{kID, 4, 1, 1, 0, 0, 0, 3}).fractionCompleted(), 0.25);
    EXPECT_EQ((BatchExecutionProgressV1{kID, 3, 3, 1, 1, 1, 0, 0}).fractionCompleted(), 1.0);
}

TEST(BatchExecutionProgress, WritesEveryCountUnderItsCamelCaseName)
{
    const BatchExecutionProgressV1 progress{kID, 9, 4, 2, 1, 1, 0, 5};
    const std::string bytes = encodeCanonicalJSON(progress.toJSON());
    EXPECT_EQ(bytes, R"({"cancelled":1,"completed":4,"failed":1,"notStarted":5,"requestID":"0123ABCD-0000-4000-8000-00000000000F",)"
                     R"("succeeded":2,"total":9})");
    EXPECT_EQ(BatchExecutionProgressV1::fromJSON(parseJSON(bytes)), progress);
}

TEST(BatchExecutionProgress, RequiresEveryKey)
{
    const JSONObject whole = BatchExecutionProgressV1{kID, 1, 0, 0, 0, 0, 0, 1}.toJSON().asObject();
    for (const auto& [key, value] : whole) {
        SCOPED_TRACE(key);
        // A fresh copy each round leaves exactly one key missing, so a throw can only be due to
        // the key in the trace.
        JSONObject missing = whole;
        missing.erase(key);
        EXPECT_THROW(BatchExecutionProgressV1::fromJSON(missing), DecodingError);
    }
    // A lower-case identifier reads; unknown keys are ignored.
    JSONObject lenient = whole;
    lenient["requestID"] = JSONValue(kID.lowercaseString());
    lenient["skipped"] = JSONValue(3);
    EXPECT_EQ(BatchExecutionProgressV1::fromJSON(lenient), (BatchExecutionProgressV1{kID, 1, 0, 0, 0, 0, 0, 1}));
}

} // namespace
} // namespace BatchRenameCore
