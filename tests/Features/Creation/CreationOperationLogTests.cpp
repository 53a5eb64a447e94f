/*
 * Checks how creation code turns errors and names into text for logs and into stable error codes.
 * Label tests call the helpers directly, and a parameterized table sends one exception per row
 * through nsErrorLabel and stableErrorCode, whose results are pinned separately because many
 * labels share a code. The rows also hold the privacy rule that paths, grant IDs and messages stay
 * out of labels and that item IDs appear only as hashes. The last test covers the channel itself:
 * where lines go, and what happens with no sink or a disabled level.
 */
#include "Features/Creation/CreationOperationLog.h"

#include "CreationFeatureTestSupport.h"
#include "Features/Creation/CreationDraftAdapterV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Features/Creation/CreationPlanErrorV1.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace LQBatchRename {
namespace {

namespace Log = CreationOperationLog;
using CreationFeatureTesting::ScopedCreationLog;

TEST(CreationOperationLogLabels, OpaqueLabelIsAHashPrefixAndAByteLength) {
    // The first 16 hex digits of the SHA-256 of abc, followed by the length of the input.
    EXPECT_EQ(Log::opaqueLabel("abc"), "hash:ba7816bf8f01cfea:len:3");
    EXPECT_EQ(Log::opaqueLabel("报告"), "hash:1e8ddd10bafe5127:len:6"); // two characters, six bytes
}

TEST(CreationOperationLogLabels, PosixAndFileErrorCodes) {
    EXPECT_EQ(Log::posixLabel(ENOSPC), "ENOSPC");
    EXPECT_EQ(Log::posixLabel(EEXIST), "EEXIST");
    EXPECT_EQ(Log::posixLabel(EDQUOT), "EDQUOT");
    EXPECT_EQ(Log::posixLabel(EAGAIN), "EAGAIN");
    // A number without a listed name is kept as errno=99, so the label still tells which error it
    // was.
    EXPECT_EQ(Log::posixLabel(99), "errno=99");
    EXPECT_EQ(Log::cocoaLabel(640), "fileWriteOutOfSpace");
    EXPECT_EQ(Log::cocoaLabel(257), "fileReadNoPermission");
    EXPECT_EQ(Log::cocoaLabel(4), "fileNoSuchFile");
    // Cocoa codes without a listed name fall back to the bare number, with no prefix like the one
    // POSIX labels get.
    EXPECT_EQ(Log::cocoaLabel(256), "256");
    // Feeds one helper's output into the other, so a renamed label that no longer maps to its code
    // fails here. Having a name is not enough for a code: 4 is labelled fileNoSuchFile but stays
    // unclassified.
    EXPECT_EQ(Log::stableErrorCodeForLabel("Cocoa " + Log::cocoaLabel(640)), "disk-full");
    EXPECT_EQ(Log::stableErrorCodeForLabel("Cocoa " + Log::cocoaLabel(257)), "permission-denied");
    EXPECT_EQ(Log::stableErrorCodeForLabel("Cocoa " + Log::cocoaLabel(4)), "unclassified-failure");
}

// Holds a function that makes the error and not the error itself, which lets rows with different
// exception types share one table. The name becomes part of the test name, so it must be unique
// and free of spaces and punctuation.
struct ErrorCase {
    const char* name;
    std::function<std::exception_ptr()> make;
    std::string label;
    std::string code;
};

// Throws nothing despite its name: it returns a function that wraps a copy of the error. The copy
// has the static type E, so pass the concrete error and not a reference to its base.
template <class E>
std::function<std::exception_ptr()> raise(E error) {
    return [error] { return std::make_exception_ptr(error); };
}

class CreationOperationLogErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CreationOperationLogErrors, LabelAndStableCode) {
    const std::exception_ptr error = GetParam().make();
    EXPECT_EQ(Log::nsErrorLabel(error), GetParam().label);
    EXPECT_EQ(Log::stableErrorCode(error), GetParam().code);
}

using PlanError = CreationPlanErrorV1;
using Access = Infrastructure::FileAccessError;
const BatchRenameCore::UUID kGrant = *BatchRenameCore::UUID::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
// Built with the same helper as the expected labels, so the rows check that an item ID shows up in
// this form without repeating the hash.
const std::string kItem = Log::opaqueLabel("item-1");

// POSIX rows give the same kind of label for the generic and the system category. A
// filesystem_error is a system_error too, so it is labelled by its code, EACCES, and its paths are
// dropped. Plan errors about an item add its opaque label, while those about a grant name just the
// case. The runtime_error row has the word permission in its text and still gets
// unclassified-failure, so messages are not searched for a code. The last row wraps an int, to
// cover what does not derive from std::exception.
INSTANTIATE_TEST_SUITE_P(
    Table, CreationOperationLogErrors,
    ::testing::Values(
        ErrorCase{"PosixNoSpace", raise(std::system_error(ENOSPC, std::generic_category())), "POSIX ENOSPC", "disk-full"},
        ErrorCase{"PosixExists", raise(std::system_error(EEXIST, std::system_category())), "POSIX EEXIST", "conflict"},
        ErrorCase{"PosixReadOnly", raise(std::system_error(EROFS, std::generic_category())), "POSIX EROFS",
                  "unclassified-failure"},
        ErrorCase{"PosixNotPermitted", raise(std::system_error(EPERM, std::generic_category())), "POSIX EPERM",
                  "permission-denied"},
        ErrorCase{"PosixQuota", raise(std::system_error(EDQUOT, std::generic_category())), "POSIX EDQUOT", "disk-full"},
        ErrorCase{"PosixUnlisted", raise(std::system_error(99, std::generic_category())), "POSIX errno=99",
                  "unclassified-failure"},
        ErrorCase{"FileSystemErrorHidesItsPaths",
                  raise(std::filesystem::filesystem_error("secret", "/home/u/secret", std::error_code(EACCES, std::generic_category()))),
                  "POSIX EACCES", "permission-denied"},
        ErrorCase{"IdentityChanged", raise(Access::identityChanged(kGrant)), "FileAccess.identityChanged", "target-grant-stale"},
        ErrorCase{"Reauthorization", raise(Access::reauthorizationRequired(kGrant)), "FileAccess.reauthorizationRequired",
                  "reauthorization-required"},
        ErrorCase{"ScopeDenied", raise(Access::securityScopeDenied(kGrant)), "FileAccess.securityScopeDenied",
                  "unclassified-failure"},
        ErrorCase{"EffectDiskFull", raise(CreationEffectErrorV1::diskFull()), "diskFull", "unclassified-failure"},
        ErrorCase{"EffectConflict", raise(CreationEffectErrorV1::conflict()), "conflict", "conflict"},
        ErrorCase{"DraftCount", raise(CreationDraftErrorV1(CreationDraftErrorV1::Case::invalidCount)),
                  "CreationDraft.invalidCount", "invalid-request"},
        ErrorCase{"DraftTemplateNotAllowed", raise(CreationDraftErrorV1(CreationDraftErrorV1::Case::templateNotAllowed)),
                  "CreationDraft.templateNotAllowed", "template-not-allowed"},
        ErrorCase{"PlanInvalidName", raise(PlanError::invalidName("item-1")), "CreationPlan.invalidName:" + kItem,
                  "invalid-name"},
        ErrorCase{"PlanInvalidExtension", raise(PlanError::invalidExtension("item-1", "docx")),
                  "CreationPlan.invalidExtension:" + kItem + ":expected-" + Log::opaqueLabel("docx"), "invalid-extension"},
        ErrorCase{"PlanInvalidExtensionOther", raise(PlanError::invalidExtension("item-1", std::nullopt)),
                  "CreationPlan.invalidExtension:" + kItem + ":expected-none", "invalid-extension"},
        ErrorCase{"PlanTemplateRequired", raise(PlanError::templateRequired("item-1")),
                  "CreationPlan.templateRequired:" + kItem, "template-required"},
        ErrorCase{"PlanInvalidTemplateReference", raise(PlanError::invalidTemplateReference("item-1")),
                  "CreationPlan.invalidTemplateReference:" + kItem, "template-missing"},
        ErrorCase{"PlanInvalidGrantHidesTheGrant", raise(PlanError::invalidTargetGrantID("grant-1")),
                  "CreationPlan.invalidTargetGrantID", "invalid-target-grant"},
        ErrorCase{"PlanInvalidRequestID", raise(PlanError::invalidRequestID()), "CreationPlan.invalidRequestID",
                  "invalid-request"},
        ErrorCase{"PlanMissingSnapshot", raise(PlanError::missingTargetSnapshot("grant-1")),
                  "CreationPlan.missingTargetSnapshot", "unclassified-failure"},
        ErrorCase{"PlanDuplicateItem", raise(PlanError::duplicateItemID("item-1")), "CreationPlan.duplicateItemID:" + kItem,
                  "unclassified-failure"},
        ErrorCase{"PlanExhausted", raise(PlanError::allocationExhausted("item-1")),
                  "CreationPlan.allocationExhausted:" + kItem, "unclassified-failure"},
        ErrorCase{"OwnErrorShowsItsCaseName",
                  raise(BatchRenameCore::DecodingError(BatchRenameCore::DecodingError::Case::typeMismatch, "p")),
                  "DecodingError BatchRenameCore.DecodingError:typeMismatch", "unclassified-failure"},
        ErrorCase{"ForeignErrorHidesItsText", raise(std::runtime_error("/home/u/permission")),
                  "runtime_error std.runtime_error:0", "unclassified-failure"},
        ErrorCase{"NotAnException", [] { return std::make_exception_ptr(42); }, "unknown unknown:0",
                  "unclassified-failure"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CreationOperationLogChannel, WritesToTheInstalledSinkUnderItsCategory) {
    // Logging without a sink has to be harmless, and the line is not kept for later: the sink
    // installed next holds one line, not two.
    Log::logger().log(CreationLogLevelV1::error, "dropped without a sink");
    {
        // The block ends this sink's life before the quiet one is installed, so the two do not
        // overlap.
        ScopedCreationLog log;
        Log::logger().log(CreationLogLevelV1::error, "line");
        ASSERT_EQ(log.sink().lines().size(), 1u);
        const auto line = log.sink().lines().front();
        EXPECT_EQ(line.subsystem, "com.qm.lqbatchrename");
        EXPECT_EQ(line.category, "CreationOperation");
        EXPECT_EQ(line.level, CreationLogLevelV1::error);
        EXPECT_EQ(line.message, "line");
    }
    // Passing false makes the sink answer no to every level.
    ScopedCreationLog quiet(false);
    bool formatted = false;
    // logWith takes a function so that the text is built only if the level is enabled. The flag
    // shows that the function was not called, which an empty sink alone could not prove.
    Log::logger().logWith(CreationLogLevelV1::error, [&] {
        formatted = true;
        return std::string("never");
    });
    EXPECT_FALSE(formatted);
    EXPECT_TRUE(quiet.sink().lines().empty());
}

} // namespace
} // namespace LQBatchRename
