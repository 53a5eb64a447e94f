#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>

namespace Utility {
namespace {

struct RedactionCase {
    const char* name;
    std::string text;
    std::string expected;
};

class UtilityUpdateLogRedaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(UtilityUpdateLogRedaction, KeepsTheCauseAndDropsSecrets) {
    EXPECT_EQ(UtilityUpdateLog::redacted(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UtilityUpdateLogRedaction,
    ::testing::Values(
        RedactionCase{"LoopbackTokenInThePath",
                      "GET http://127.0.0.1:41234/3f2b9c1d4e5f60718293a4b5c6d7e8f9/appcast.xml failed",
                      "GET http://127.0.0.1:41234/… failed"},
        RedactionCase{"UserInformationAndQuery", "from https://user:pa55@downloads.example.com/p.tar.gz?sig=abc#x.",
                      "from https://downloads.example.com/…"},
        RedactionCase{"AddressWithoutPath", "host https://api.example.com unreachable",
                      "host https://api.example.com unreachable"},
        RedactionCase{"SignatureOrKey", "key kUDyXR+NJLmD7A7qDI5WfABAj2D33eJWQ+sDbvybg+k= refused",
                      "key [redacted] refused"},
        RedactionCase{"WordsAndCodesStay", "check direct-update-unavailable: no valid update key (1.2.0-rc1)",
                      "check direct-update-unavailable: no valid update key (1.2.0-rc1)"},
        RedactionCase{"ChineseStays", "服务繁忙", "服务繁忙"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityUpdateLog, FailuresReachTheDiagnosticLogRedactedAtErrorLevel) {
    LQBatchRename::Fakes::ScopedRecordingLog log;
    UtilityUpdateLog::failure("Topic", "download of http://127.0.0.1:8080/0123456789abcdef0123456789abcdef/p failed");
    UtilityUpdateLog::notice("Topic", "started");

    const auto lines = log.sink().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].category, UtilityUpdateLog::category);
    EXPECT_EQ(lines[0].level, BatchRenameCore::LogLevel::error);
    EXPECT_EQ(lines[0].message, "Topic: download of http://127.0.0.1:8080/… failed");
    EXPECT_EQ(lines[1].level, BatchRenameCore::LogLevel::notice);
}

} // namespace
} // namespace Utility
