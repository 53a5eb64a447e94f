/*
 * Compares the production registration descriptor with four literal values, field by field through
 * equality.
 */
#include "Infrastructure/Entrypoints/Services/FinderServiceRegistrationDescriptorV1.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

TEST(FinderServiceRegistrationDescriptor, ProductionHoldsTheEntrysFourValues) {
    const FinderServiceRegistrationDescriptorV1 expected{
        "", "openInBatchRename", "$(PRODUCT_BUNDLE_IDENTIFIER)", {"NSFilenamesPboardType"}};
    EXPECT_EQ(FinderServiceRegistrationDescriptorV1::production(), expected);
    auto otherSendType = expected;
    // Only the send type differs in this copy, which shows that equality takes that field into
    // account.
    otherSendType.sendTypes = {"public.file-url"};
    EXPECT_NE(FinderServiceRegistrationDescriptorV1::production(), otherSendType);
}

} // namespace
} // namespace LQBatchRename
