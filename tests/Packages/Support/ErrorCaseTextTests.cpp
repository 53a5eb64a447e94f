// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Packages/Support/CaseText.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <utility>

namespace {

using namespace BatchRenameCore;

// The error is built with its default constructor and only kind is set, so what() must take its
// text from kind alone. Wrapping it in string_view compares characters, not pointers.
TEST(ErrorCaseTexts, DecodingErrorNames) {
    using Case = DecodingError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::dataCorrupted, "dataCorrupted"},
        {Case::typeMismatch, "typeMismatch"},
        {Case::keyNotFound, "keyNotFound"},
        {Case::valueNotFound, "valueNotFound"},
        {Case::tooDeep, "tooDeep"},
        {Case::tooLarge, "tooLarge"},
    };
    for (const auto& [kind, text] : expected) {
        DecodingError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

TEST(ErrorCaseTexts, EncodingErrorNames) {
    using Case = EncodingError::Case;
    // The loop checks just the rows listed here, so a case added to the enum stays untested until
    // it gets a row. The same holds for the other two tables.
    const std::pair<Case, std::string_view> expected[] = {
        {Case::nonFiniteNumber, "nonFiniteNumber"},
        {Case::invalidUTF8, "invalidUTF8"},
        {Case::tooDeep, "tooDeep"},
    };
    for (const auto& [kind, text] : expected) {
        EncodingError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

TEST(ErrorCaseTexts, ProtocolContractErrorNames) {
    using Case = ProtocolContractError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::unsupportedSchemaVersion, "unsupportedSchemaVersion"},
        {Case::unknownFields, "unknownFields"},
        {Case::invalidDigest, "invalidDigest"},
        {Case::invalidValue, "invalidValue"},
        {Case::requestDigestIntegrityConflict, "requestDigestIntegrityConflict"},
        {Case::inconsistentCounts, "inconsistentCounts"},
    };
    for (const auto& [kind, text] : expected) {
        ProtocolContractError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace

namespace {

// The value unlisted is kept out of the tables below so that looking it up has to take the
// fallback.
enum class Sample { listed, twice, unlisted };

TEST(ErrorCaseTexts, ACaseMissingFromItsTableReadsTheFallback) {
    constexpr std::array table{BatchRenameCore::CaseText{Sample::listed, "listed"},
                               BatchRenameCore::CaseText{Sample::twice, "twice"}};
    // This holds although unlisted has no row: the check finds repeated cases and does not prove
    // that a table covers its enum. The table is constexpr so that it can be checked while
    // compiling.
    static_assert(BatchRenameCore::hasEachCaseOnce(table));
    EXPECT_EQ(BatchRenameCore::caseText(table, Sample::twice, "fallback"), "twice");
    // Comparing through data() reads up to the terminating null, so this also requires the
    // returned view to end in one, which a string_view comparison would not notice.
    EXPECT_STREQ(BatchRenameCore::caseText(table, Sample::unlisted, "fallback").data(), "fallback");
    EXPECT_STREQ(BatchRenameCore::caseText(table, Sample::unlisted).data(), "");
    // The two rows share a case but differ in text, so the repeat has to be found by the case and
    // not by the text.
    constexpr std::array repeated{BatchRenameCore::CaseText{Sample::twice, "a"},
                                  BatchRenameCore::CaseText{Sample::twice, "b"}};
    EXPECT_FALSE(BatchRenameCore::hasEachCaseOnce(repeated));
}

} // namespace
