// Every case of the storage configuration error keeps its name byte for byte: the description a log
// reads starts with it.

#include "UtilityPackage/Utility/Storage/UtilityStorageConfigurationError.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using Utility::UtilityStorageConfigurationError;

TEST(ErrorCaseTexts, UtilityStorageConfigurationErrorNames) {
    const std::pair<UtilityStorageConfigurationError, std::string> expected[] = {
        {UtilityStorageConfigurationError::emptyValue("a"), "emptyValue(a)"},
        {UtilityStorageConfigurationError::invalidAppGroupIdentifier("b"), "invalidAppGroupIdentifier(b)"},
        {UtilityStorageConfigurationError::incompatibleStorageMode("m", "d"),
         "incompatibleStorageMode(storageMode: m, distribution: d)"},
        {UtilityStorageConfigurationError::missingBaseDirectory("c"), "missingBaseDirectory(c)"},
        {UtilityStorageConfigurationError::invalidBaseDirectory("e"), "invalidBaseDirectory(e)"},
    };
    for (const auto& [error, text] : expected) EXPECT_EQ(std::string(error.what()), text);
}

} // namespace
