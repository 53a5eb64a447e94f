#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"

namespace LQBatchRename {

const char* KeychainVaultErrorV1::what() const noexcept {
    switch (kind) {
    case Case::invalidConfiguration: return "invalidConfiguration";
    case Case::invalidStoredEnvelope: return "invalidStoredEnvelope";
    case Case::effectFailure: return "effectFailure";
    case Case::timedOut: return "timedOut";
    }
    return "effectFailure";
}

// The one table of the vault's user texts.
std::string_view KeychainVaultErrorV1::userText() const noexcept {
    switch (kind) {
    case Case::invalidConfiguration: return "登录凭据的存储位置无效，请重新安装本程序后再试。";
    case Case::invalidStoredEnvelope: return "保存的登录凭据已损坏，无法读取，请重新登录。";
    case Case::effectFailure: return "无法访问系统密钥环，请确认密钥环服务正在运行且已解锁，然后重试。";
    case Case::timedOut: return "系统密钥环长时间没有响应（可能正在等待解锁），请先解锁密钥环，然后重试。";
    }
    return "无法访问系统密钥环，请确认密钥环服务正在运行且已解锁，然后重试。";
}

} // namespace LQBatchRename
