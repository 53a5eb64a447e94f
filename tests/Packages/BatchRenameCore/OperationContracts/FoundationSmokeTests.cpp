/*
 * Checks that parsing and canonical encoding sort keys and write 34.0 as 34.
 */
#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"

#include <gtest/gtest.h>

using namespace BatchRenameCore;

TEST(CanonicalJSONSmoke, RoundTrips) { EXPECT_EQ(encodeCanonicalJSON(parseJSON(R"({"b":1,"a":[34.0,1.5]})")), R"({"a":[34,1.5],"b":1})"); }
