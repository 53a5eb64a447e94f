/*
 * Pins down how the login contract types behave as values: what their text shows, when two of them
 * are equal, what assignment and moving leave behind, and how statuses and errors are named. The
 * secret types are checked from both sides, since their text must hide the bytes while `storage()`
 * still returns them. The status table is compared with the full list of cases, so it has to grow
 * with the enum.
 */
#include "Infrastructure/Services/Auth/AuthContractsV1.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace LQBatchRename {
namespace {

using BatchRenameCore::UUID;

// Goes through operator<<, which a type can define apart from its description methods, so the
// redaction is checked on that path as well.
template <class T>
std::string streamed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(AuthSecrets, TextFormsAreRedactedWhateverTheBytes) {
    // The second, default-made string shows that the text doesn't reveal whether there are any
    // bytes at all.
    for (const std::string& bytes : {std::string("token-SECRET-123"), std::string()}) {
        const AuthEvidenceV1 evidence(bytes);
        const AuthCredentialV1 credential(bytes);
        EXPECT_EQ(evidence.description(), "AuthEvidenceV1(<redacted>)");
        EXPECT_EQ(evidence.debugDescription(), "AuthEvidenceV1(<redacted>)");
        EXPECT_EQ(streamed(evidence), "AuthEvidenceV1(<redacted>)");
        EXPECT_EQ(credential.description(), "AuthCredentialV1(<redacted>)");
        EXPECT_EQ(credential.debugDescription(), "AuthCredentialV1(<redacted>)");
        EXPECT_EQ(streamed(credential), "AuthCredentialV1(<redacted>)");
        // What a failing assertion would print never shows the bytes either.
        EXPECT_EQ(::testing::PrintToString(credential).find("SECRET"), std::string::npos);
        // Redaction concerns text only: the exact bytes must still be readable, or the credential
        // could not be sent.
        EXPECT_EQ(std::string(evidence.storage().begin(), evidence.storage().end()), bytes);
    }
}

TEST(AuthSecrets, CredentialsCompareByBytesAndEntriesByGenerationToo) {
    EXPECT_EQ(AuthCredentialV1("abc"), AuthCredentialV1("abc"));
    EXPECT_NE(AuthCredentialV1("abc"), AuthCredentialV1("abd"));
    // A shared prefix is not enough, because the second value has a fourth byte.
    EXPECT_NE(AuthCredentialV1("abc"), AuthCredentialV1("abcd"));
    EXPECT_EQ(AuthCredentialV1(""), AuthCredentialV1(std::vector<std::uint8_t>{}));

    const UUID generation = UUID::random();
    EXPECT_EQ(AuthCredentialVaultEntryV1(generation, AuthCredentialV1("abc")),
              AuthCredentialVaultEntryV1(generation, AuthCredentialV1("abc")));
    // The credentials are equal here, so only the two separately drawn generations can make the
    // entries differ.
    EXPECT_NE(AuthCredentialVaultEntryV1(generation, AuthCredentialV1("abc")),
              AuthCredentialVaultEntryV1(UUID::random(), AuthCredentialV1("abc")));
}

TEST(AuthSecrets, AssignmentKeepsTheAssignedBytesAndMoveEmptiesTheSource) {
    // The old value is longer than the one assigned over it, 9 bytes against 3, so bytes left over
    // from it would make the comparison below fail.
    AuthCredentialV1 target("old-bytes");
    const AuthCredentialV1 source("new");
    target = source;
    EXPECT_EQ(target, AuthCredentialV1("new"));
    AuthCredentialV1 moved("moved-bytes");
    target = std::move(moved);
    EXPECT_EQ(target, AuthCredentialV1("moved-bytes"));
    // The standard promises only a valid state for many moved-from objects. The contract here is
    // stricter: the source must end up empty.
    EXPECT_TRUE(moved.storage().empty()); // NOLINT(bugprone-use-after-move): the source keeps no copy
}

TEST(AuthSessionStatus, RawValuesRoundTripAndNearMissesParseToNothing) {
    const std::pair<AuthSessionStatusV1, const char*> table[] = {
        {AuthSessionStatusV1::signedOut, "signed-out"},
        {AuthSessionStatusV1::pendingVerification, "pending-verification"},
        {AuthSessionStatusV1::verified, "verified"},
        {AuthSessionStatusV1::verificationRejected, "verification-rejected"},
        {AuthSessionStatusV1::expired, "expired"},
        {AuthSessionStatusV1::revoked, "revoked"},
        {AuthSessionStatusV1::offline, "offline"},
        {AuthSessionStatusV1::serviceUnavailable, "service-unavailable"},
    };
    // Guards the table itself: a status added to the enum without a row here fails at this point,
    // before the loop could pass over it unnoticed.
    ASSERT_EQ(BatchRenameCore::allCases<AuthSessionStatusV1>().size(), std::size(table));
    for (const auto& [status, raw] : table) {
        EXPECT_EQ(BatchRenameCore::rawValue(status), raw);
        // Checks the way back too, so two statuses sharing one raw value could not both pass.
        EXPECT_EQ(BatchRenameCore::fromRawValue<AuthSessionStatusV1>(raw), status);
    }
    // These differ from real raw values in letter case, separator or a leading space, so parsing
    // may neither trim nor fold case.
    for (const char* nearMiss : {"", "Signed-Out", "signed_out", "signedOut", " verified"}) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<AuthSessionStatusV1>(nearMiss), std::nullopt) << nearMiss;
    }
}

TEST(AuthSessionSnapshot, AnAbsentRequestDiffersFromAnyPresentOne) {
    const AuthSessionSnapshotV1 without{AuthSessionStatusV1::offline, std::nullopt, std::nullopt, std::nullopt};
    // A default-made UUID still counts as present. Equality that took it for "no request" would
    // fail on the next line.
    const AuthSessionSnapshotV1 with{AuthSessionStatusV1::offline, UUID(), std::nullopt, std::nullopt};
    EXPECT_NE(without, with);
    EXPECT_EQ(with, (AuthSessionSnapshotV1{AuthSessionStatusV1::offline, UUID(), std::nullopt, std::nullopt}));
}

TEST(AuthErrors, TransportErrorsCompareTheirFailureAndNameTheirCase) {
    using Error = AuthSessionAdapterErrorV1;
    using Failure = AuthTransportFailureV1;
    EXPECT_EQ(Error::transport(Failure::Case::offline), Error::transport(Failure::Case::offline));
    // Both errors are the same adapter case, so the comparison has to look at the failure carried
    // inside.
    EXPECT_NE(Error::transport(Failure::Case::offline), Error::transport(Failure::Case::revoked));
    EXPECT_EQ(Error::superseded(), Error::superseded());
    EXPECT_NE(Error::superseded(), Error::invalidTransition());
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(Error::webAuthorityCleanupFailed().what(), "webAuthorityCleanupFailed");
    EXPECT_STREQ(Failure(Failure::Case::serviceUnavailable).what(), "serviceUnavailable");
    // The streamed form nests the failure's name inside the case name, while a case without a
    // failure is just its name.
    EXPECT_EQ(streamed(Error::transport(Failure::Case::expired)), "transport(expired)");
}

} // namespace
} // namespace LQBatchRename
