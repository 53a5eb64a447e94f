// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace LQBatchRename;

TEST(ErrorCaseTexts, KeychainVaultErrorV1Names) {
    using Case = KeychainVaultErrorV1::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::invalidConfiguration, "invalidConfiguration"},
        {Case::invalidStoredEnvelope, "invalidStoredEnvelope"},
        {Case::effectFailure, "effectFailure"},
        {Case::timedOut, "timedOut"},
    };
    for (const auto& [kind, text] : expected) {
        KeychainVaultErrorV1 error(kind);
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

TEST(ErrorCaseTexts, KeychainVaultErrorV1UserText) {
    using Case = KeychainVaultErrorV1::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::invalidConfiguration, "登录凭据的存储位置无效，请重新安装本程序后再试。"},
        {Case::invalidStoredEnvelope, "保存的登录凭据已损坏，无法读取，请重新登录。"},
        {Case::effectFailure, "无法访问系统密钥环，请确认密钥环服务正在运行且已解锁，然后重试。"},
        {Case::timedOut, "系统密钥环长时间没有响应（可能正在等待解锁），请先解锁密钥环，然后重试。"},
    };
    for (const auto& [kind, text] : expected) {
        KeychainVaultErrorV1 error(kind);
        EXPECT_EQ(std::string_view(error.userText()), text);
    }
}

} // namespace
