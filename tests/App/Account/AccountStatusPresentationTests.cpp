/*
 * Checks two mappings that work on plain values: busy flag and session status to a state label,
 * and status to the account action. The label test is driven by a table, each row of which becomes
 * a named test comparing the whole StateLabel. The action test walks the list of statuses instead.
 * No session, clock or executor is involved, so no call order matters here.
 */
#include "App/Account/AccountStatusPresentation.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

namespace Presentation = AccountStatusPresentation;
using Presentation::StateLabel;
using Status = AuthSessionStatusV1;

// One row of the label table. The name becomes the test's suffix, so it must be unique and hold
// only letters, digits or underscores.
struct LabelCase {
    const char* name;
    bool isWorking;
    Status status;
    StateLabel label;
};

class AccountStateLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(AccountStateLabel, ByWorkAndStatus) {
    EXPECT_EQ(Presentation::stateLabel(GetParam().isWorking, GetParam().status), GetParam().label);
}

const StateLabel kSpinner{true, "验证中", std::nullopt, std::nullopt};
// Shared by the rejected, expired and revoked rows, which must look the same to the user.
const StateLabel kRelogin{false, "需重新登录", "person.crop.circle.badge.exclamationmark", "#D74747"};

INSTANTIATE_TEST_SUITE_P(
    Table, AccountStateLabel,
    ::testing::Values(LabelCase{"SignedOut", false, Status::signedOut, StateLabel{false, "未登录", std::nullopt, std::nullopt}},
                      LabelCase{"Verified", false, Status::verified, StateLabel{false, "已验证", "checkmark.seal.fill", "#35C979"}},
                      LabelCase{"Offline", false, Status::offline, StateLabel{false, "离线", "wifi.slash", "#D98B32"}},
                      LabelCase{"Unavailable", false, Status::serviceUnavailable,
                                StateLabel{false, "服务不可用", "exclamationmark.triangle", "#D98B32"}},
                      LabelCase{"Rejected", false, Status::verificationRejected, kRelogin},
                      LabelCase{"Expired", false, Status::expired, kRelogin},
                      LabelCase{"Revoked", false, Status::revoked, kRelogin},
                      // The spinner wins while the centre works, and for a pending verification even when idle.
                      LabelCase{"PendingIdle", false, Status::pendingVerification, kSpinner},
                      LabelCase{"WorkingSignedOut", true, Status::signedOut, kSpinner},
                      LabelCase{"WorkingVerified", true, Status::verified, kSpinner}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks kAuthSessionStatusV1Raw, so a status added to that table is tested too and is expected to
// offer login.
TEST(AccountStatusAction, LogoutOnlyForAVerifiedSession) {
    for (const auto& [status, raw] : kAuthSessionStatusV1Raw) {
        SCOPED_TRACE(std::string(raw));
        EXPECT_EQ(Presentation::action(status),
                  status == Status::verified ? Presentation::AccountAction::logout : Presentation::AccountAction::login);
    }
}

} // namespace
} // namespace LQBatchRename
