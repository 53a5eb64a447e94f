/*
 * Maps an account's status to what the panel draws: a title, an optional symbol, an optional
 * colour and the choice of button. The functions keep no state, so the same inputs give the same
 * result.
 */
#include "App/Account/AccountStatusPresentation.h"

#include "DesignSystem/Core/DesignTokens.h"

namespace LQBatchRename::AccountStatusPresentation {

namespace Tokens = DesignTokens::Color;

StateLabel stateLabel(bool isWorking, AuthSessionStatusV1 status) {
    // The busy flag outranks the status, so a verified session that is being logged out shows the
    // spinner, not the verified seal.
    if (isWorking || status == AuthSessionStatusV1::pendingVerification) {
        return StateLabel{true, kWorkingTitle, std::nullopt, std::nullopt};
    }
    switch (status) {
    case AuthSessionStatusV1::verified: return StateLabel{false, "已验证", "checkmark.seal.fill", Tokens::statusSuccess};
    case AuthSessionStatusV1::offline: return StateLabel{false, "离线", "wifi.slash", Tokens::statusWarning};
    case AuthSessionStatusV1::serviceUnavailable:
        return StateLabel{false, "服务不可用", "exclamationmark.triangle", Tokens::statusWarning};
    case AuthSessionStatusV1::verificationRejected:
    case AuthSessionStatusV1::expired:
    case AuthSessionStatusV1::revoked:
        return StateLabel{false, "需重新登录", "person.crop.circle.badge.exclamationmark", Tokens::statusDanger};
    // pendingVerification has already returned above; it is named here so that the switch covers
    // it, and signedOut takes the plain label below.
    case AuthSessionStatusV1::signedOut:
    case AuthSessionStatusV1::pendingVerification: break;
    }
    return StateLabel{false, "未登录", std::nullopt, std::nullopt};
}

AccountAction action(AuthSessionStatusV1 status) {
    return status == AuthSessionStatusV1::verified ? AccountAction::logout : AccountAction::login;
}

std::string_view messageColorHex() { return Tokens::statusWarning; }
std::string_view loginTintHex() { return Tokens::accentPrimary; }

} // namespace LQBatchRename::AccountStatusPresentation
