/*
 * Checks that the entrypoint and mode enums convert to their raw strings and back without loss,
 * that matching is exact in case, punctuation and spaces, and that the build's minimum macOS major
 * version is 13.
 */
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/BatchRenameCore/BatchRenameCoreBootstrap/BatchRenameCoreBuild.h"

#include <gtest/gtest.h>

using namespace BatchRenameCore;

TEST(OperationEntrypointV1Tests, EntrypointsAndModesRoundTripAndMatchExactly) {
    for (OperationEntrypointV1 e : allCases<OperationEntrypointV1>()) {
        EXPECT_EQ(fromRawValue<OperationEntrypointV1>(rawValue(e)), e);
    }
    for (OperationModeV1 m : allCases<OperationModeV1>()) EXPECT_EQ(fromRawValue<OperationModeV1>(rawValue(m)), m);
    EXPECT_EQ(allCases<OperationEntrypointV1>().size(), 6u);
    EXPECT_EQ(rawValue(OperationEntrypointV1::finderService), "finder_service");
    EXPECT_EQ(rawValue(OperationEntrypointV1::singleInstance), "single_instance");
    // Each string is tried on both enums; " gui" fails for its leading space alone and "Preview"
    // for its capital alone.
    for (const char* bad : {"Finder_service", "FINDER_SERVICE", "finder-service", " gui", "Preview"}) {
        EXPECT_FALSE(fromRawValue<OperationEntrypointV1>(bad)) << bad;
        EXPECT_FALSE(fromRawValue<OperationModeV1>(bad)) << bad;
    }
    EXPECT_EQ(BatchRenameCoreBuild::minimumMacOSMajorVersion, 13);
}
