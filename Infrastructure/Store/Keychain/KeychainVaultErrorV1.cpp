/*
 * Maps each kind of vault failure to two texts through constant tables: a fixed identifier
 * returned by what() and a Chinese message for the user. Both lookups are noexcept and pass a
 * fallback text along with the kind.
 */
#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace LQBatchRename {

namespace {

constexpr std::array kKeychainVaultErrorV1Names{
    BatchRenameCore::CaseText{KeychainVaultErrorV1::Case::invalidConfiguration, "invalidConfiguration"},
    BatchRenameCore::CaseText{KeychainVaultErrorV1::Case::invalidStoredEnvelope, "invalidStoredEnvelope"},
    BatchRenameCore::CaseText{KeychainVaultErrorV1::Case::effectFailure, "effectFailure"},
    BatchRenameCore::CaseText{KeychainVaultErrorV1::Case::timedOut, "timedOut"},
};
// Checked at compile time, so a new Case needs a row here and in the user text table.
static_assert(BatchRenameCore::hasEachCaseOnce(kKeychainVaultErrorV1Names));

// The one table of the vault's user texts.
constexpr std::array kKeychainVaultErrorV1UserText{
    BatchRenameCore::CaseText{KeychainVaultErrorV1::Case::invalidConfiguration, "登录凭据的存储位置无效，请重新安装本程序后再试。"},
    BatchRenameCore::CaseText{KeychainVaultErrorV1::Case::invalidStoredEnvelope, "保存的登录凭据已损坏，无法读取，请重新登录。"},
    BatchRenameCore::CaseText{KeychainVaultErrorV1::Case::effectFailure, "无法访问系统密钥环，请确认密钥环服务正在运行且已解锁，然后重试。"},
    BatchRenameCore::CaseText{KeychainVaultErrorV1::Case::timedOut, "系统密钥环长时间没有响应（可能正在等待解锁），请先解锁密钥环，然后重试。"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kKeychainVaultErrorV1UserText));

} // namespace

const char* KeychainVaultErrorV1::what() const noexcept {
    // The result is used as a C string, so the names must stay null-terminated literals.
    return BatchRenameCore::caseText(kKeychainVaultErrorV1Names, kind, "effectFailure").data();
}

std::string_view KeychainVaultErrorV1::userText() const noexcept {
    // The fallback repeats the effectFailure message; a change to that row belongs here too.
    return BatchRenameCore::caseText(kKeychainVaultErrorV1UserText, kind, "无法访问系统密钥环，请确认密钥环服务正在运行且已解锁，然后重试。");
}

} // namespace LQBatchRename
