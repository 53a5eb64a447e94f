/*
 * Exercises a bounded list of user messages: posting a kind produces a message with a code, title,
 * text, tone and expiry, and the list sheds entries by capacity, by expiry, or by an explicit
 * dismissal. Times are handed in as offsets from one shared start, so the cases need no waiting.
 * Expired entries leave when a later post or purge supplies a time, not by themselves, and
 * observers are called on both sides of a change. Two parameter tables cover the wording and the
 * filtering of version text, while the remaining tests cover list behaviour and the comparison of
 * kinds and tones.
 */
#include "App/Diagnostics/UserMessageCenter.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Tone = AppUserMessageTone;

// Read once, so every post and every expected expiry in the tests is measured from the same
// instant.
const Clock::TimePoint kStart = Fakes::FakeClock().now();

// The name becomes the gtest parameter name, so it must be unique in its table and hold only ASCII
// letters, digits and underscores.
struct KindCase {
    const char* name;
    AppUserMessageKind kind;
    const char* code;
    const char* title;
    const char* message;
    Tone tone;
};

class UserMessageKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(UserMessageKinds, PostsTheKindsCodeTitleTextAndTone) {
    const KindCase& row = GetParam();
    AppUserMessageCenter center(8, 15);
    center.post(row.kind, kStart);
    ASSERT_EQ(center.messages().size(), 1u);
    const AppUserMessage& message = center.messages().front();
    EXPECT_EQ(message.code, row.code);
    EXPECT_EQ(message.title, row.title);
    EXPECT_EQ(message.message, row.message);
    EXPECT_EQ(message.tone, row.tone);
    EXPECT_EQ(message.createdAt, kStart);
    // Expiry is the posting time plus the retention given to the constructor, here 15 seconds.
    EXPECT_EQ(message.expiresAt, kStart + 15s);
    // The id differs for each message and cannot be predicted, so the check only rules out a
    // default-constructed one.
    EXPECT_NE(message.id, BatchRenameCore::UUID());
}

// All updateFailed rows share one title and the error tone; the reason shows only in the body and
// in the code, which is "update_failed_" followed by the name of the failure. A new failure reason
// therefore needs its own row with both texts.
INSTANTIATE_TEST_SUITE_P(
    Table, UserMessageKinds,
    ::testing::Values(
        KindCase{"UpdateAvailable", AppUserMessageKind::updateAvailable("2.1.0"), "update_available", "发现新版本",
                 "版本 2.1.0 已可用。", Tone::warning},
        KindCase{"UpdateFailedOffline", AppUserMessageKind::updateFailed(UpdateFailure::offline()),
                 "update_failed_offline", "暂时无法检查更新", "网络不可用，请稍后重试。", Tone::error},
        KindCase{"UpdateFailedUnavailable", AppUserMessageKind::updateFailed(UpdateFailure::unavailable()),
                 "update_failed_unavailable", "暂时无法检查更新", "更新服务当前不可用。", Tone::error},
        KindCase{"UpdateFailedInvalidSignature", AppUserMessageKind::updateFailed(UpdateFailure::invalidSignature()),
                 "update_failed_invalidSignature", "暂时无法检查更新", "更新签名验证失败，已拒绝该更新。", Tone::error},
        KindCase{"UpdateFailedRollbackRejected", AppUserMessageKind::updateFailed(UpdateFailure::rollbackRejected()),
                 "update_failed_rollbackRejected", "暂时无法检查更新", "已拒绝版本回退。", Tone::error},
        KindCase{"UpdateFailedUntrustedOrigin", AppUserMessageKind::updateFailed(UpdateFailure::untrustedOrigin()),
                 "update_failed_untrustedOrigin", "暂时无法检查更新", "更新来源不受信任，已拒绝该更新。", Tone::error},
        KindCase{"UpdateFailedInvalidConfiguration",
                 AppUserMessageKind::updateFailed(UpdateFailure::invalidConfiguration()),
                 "update_failed_invalidConfiguration", "暂时无法检查更新", "更新配置无效。", Tone::error},
        KindCase{"UpdateFailedAdapterFailure", AppUserMessageKind::updateFailed(UpdateFailure::adapterFailure()),
                 "update_failed_adapterFailure", "暂时无法检查更新", "更新组件未能完成检查。", Tone::error},
        KindCase{"TelemetryEnabled", AppUserMessageKind::telemetryEnabled(), "telemetry_enabled", "诊断数据已开启",
                 "只会发送已允许的稳定字段，可随时在设置中关闭。", Tone::success},
        KindCase{"TelemetryDisabled", AppUserMessageKind::telemetryDisabled(), "telemetry_disabled", "诊断数据已关闭",
                 "新的诊断事件不会记录或发送。", Tone::information},
        KindCase{"DiagnosticsExported", AppUserMessageKind::diagnosticsExported(), "diagnostics_exported", "日志已导出",
                 "本地诊断日志已保存到你选择的位置。", Tone::information},
        KindCase{"DiagnosticsExportFailed", AppUserMessageKind::diagnosticsExportFailed(), "diagnostics_export_failed",
                 "日志导出失败", "无法保存本地诊断日志，请重试。", Tone::error},
        KindCase{"PreviousCrashDetected", AppUserMessageKind::previousCrashDetected(), "previous_crash_detected",
                 "检测到上次异常退出", "可选择发送不含文件路径和用户内容的稳定诊断摘要。", Tone::warning},
        KindCase{"UpdateCurrent", AppUserMessageKind::updateCurrent(), "update_current", "当前已是最新版本",
                 "无需执行其他操作。", Tone::success},
        KindCase{"UpdateRouteAvailable", AppUserMessageKind::updateRouteAvailable(), "update_route_available",
                 "可前往 App Store 更新", "应用内不会把跳转成功视为更新安装完成。", Tone::information}),
    [](const auto& info) { return std::string(info.param.name); });

// The two texts are std::string rather than literals because one row is computed from
// kDecomposed33.
struct VersionCase {
    const char* name;
    std::string displayVersion;
    std::string expectedBody;
};

class UpdateAvailableVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(UpdateAvailableVersion, KeepsLettersMarksDigitsAndSeparatorsCutTo32Characters) {
    AppUserMessageCenter center(8, 15);
    center.post(AppUserMessageKind::updateAvailable(GetParam().displayVersion), kStart);
    // current() returns an optional, so this must stop the test before the next line dereferences
    // it.
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->message, GetParam().expectedBody);
}

// 33 characters that each take two scalars ("e" + combining acute): a cut by scalars would keep
// 16 of them and split the 17th.
const std::string kDecomposed33 = [] {
    std::string text;
    // Each turn appends three bytes, the letter and the two-byte UTF-8 form of the accent, which
    // makes 99 bytes in all. The matching row keeps 32 characters and so expects the first 96
    // bytes.
    for (int i = 0; i < 33; ++i) text += "e\xCC\x81";
    return text;
}();

// Filtering comes before the cut, and the kept text is set between two fixed spaces, which is why
// an empty version leaves both side by side. The 40-character row keeps ten digits, twenty letters
// and "12", which is 32. In the last row the literal is split after \xFF because a hex escape
// would otherwise swallow the following "2"; the trailing \xC3 is a lead byte with nothing after
// it, so both bytes are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateAvailableVersion,
    ::testing::Values(
        VersionCase{"DropsSpacesAndBrackets", "2.1.0 (Build 17)", "版本 2.1.0Build17 已可用。"},
        VersionCase{"EmptyLeavesTwoSpaces", "", "版本  已可用。"},
        VersionCase{"KeepsSeparators", "v1.2-beta_3", "版本 v1.2-beta_3 已可用。"},
        VersionCase{"DropsPlusSlashAndControls", "1.0+git/abc\n\t", "版本 1.0gitabc 已可用。"},
        VersionCase{"KeepsOtherScripts", "版本二・3", "版本 版本二3 已可用。"},
        VersionCase{"KeepsFirst32Of40", "1234567890abcdefghijABCDEFGHIJ1234567890",
                    "版本 1234567890abcdefghijABCDEFGHIJ12 已可用。"},
        VersionCase{"CutsUserPerceivedCharacters", kDecomposed33,
                    "版本 " + kDecomposed33.substr(0, 32 * 3) + " 已可用。"},
        VersionCase{"DropsIllFormedBytes", "1.\xFF" "2\xC3", "版本 1.2 已可用。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserMessageCenter, ClampsCapacityAndRetention) {
    struct Row {
        int capacity;
        double retention;
        int expectedCapacity;
        double expectedRetention;
    };
    // Capacity is held to 1..20 and retention to 1..86400 seconds, with values on a bound left
    // alone. NaN needs its own rule, since it compares false with both bounds and would pass
    // through an ordinary clamp; it must end at the minimum, while the two infinities go to the
    // nearest bound.
    const Row rows[] = {
        {0, 0, 1, 1},
        {-3, -5, 1, 1},
        {1, 1, 1, 1},
        {25, 100'000, 20, 86'400},
        {20, 86'400, 20, 86'400},
        {8, 15, 8, 15},
        {8, std::numeric_limits<double>::quiet_NaN(), 8, 1},
        {8, std::numeric_limits<double>::infinity(), 8, 86'400},
        {8, -std::numeric_limits<double>::infinity(), 8, 1},
    };
    for (const Row& row : rows) {
        // The rows have no name, so the trace prints the inputs to show which one failed.
        SCOPED_TRACE(::testing::Message() << row.capacity << " / " << row.retention);
        const AppUserMessageCenter center(row.capacity, row.retention);
        EXPECT_EQ(center.capacity(), row.expectedCapacity);
        EXPECT_EQ(center.retention(), row.expectedRetention);
        EXPECT_TRUE(center.messages().empty());
    }
}

TEST(UserMessageCenter, AFullListDropsItsOldestMessage) {
    AppUserMessageCenter center(2, 15);
    center.post(AppUserMessageKind::telemetryEnabled(), kStart);
    center.post(AppUserMessageKind::telemetryDisabled(), kStart + 1s);
    // At 2 seconds nothing has reached its 15-second expiry, so it is the capacity of 2 that
    // pushes out the first message.
    center.post(AppUserMessageKind::updateCurrent(), kStart + 2s);
    ASSERT_EQ(center.messages().size(), 2u);
    EXPECT_EQ(center.messages()[0].code, "telemetry_disabled");
    EXPECT_EQ(center.messages()[1].code, "update_current");
    EXPECT_EQ(center.current(), center.messages()[0]);
}

TEST(UserMessageCenter, APostDropsMessagesExpiredAtItsTimeEqualCounting) {
    AppUserMessageCenter center(8, 15);
    center.post(AppUserMessageKind::telemetryEnabled(), kStart);
    // This one expires at 15.001 s and must survive the post at 15 s, which pins the boundary from
    // the other side.
    center.post(AppUserMessageKind::telemetryDisabled(), kStart + 1ms);
    center.post(AppUserMessageKind::updateCurrent(), kStart + 15s); // the first expires exactly now
    ASSERT_EQ(center.messages().size(), 2u);
    EXPECT_EQ(center.messages()[0].code, "telemetry_disabled");
    EXPECT_EQ(center.messages()[1].code, "update_current");
}

TEST(UserMessageCenter, FractionalRetentionIsKeptToTheNanosecond) {
    AppUserMessageCenter center(8, 1.5);
    center.post(AppUserMessageKind::telemetryEnabled(), kStart);
    // Retention is a double counted in seconds. Converting it through whole seconds would lose the
    // half and put the expiry at 1 s instead of 1.5 s.
    EXPECT_EQ(center.current()->expiresAt, kStart + 1500ms);
}

TEST(UserMessageCenter, CurrentIsTheOldestEvenWhenExpiredAndNoneWhenEmpty) {
    AppUserMessageCenter center(8, 15);
    EXPECT_FALSE(center.current());
    center.post(AppUserMessageKind::diagnosticsExported(), kStart);
    center.post(AppUserMessageKind::diagnosticsExportFailed(), kStart + 1s);
    // Nothing runs on a timer: an hour later the first message is still the current one.
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->code, "diagnostics_exported");
    // The message ran out at 15 s, well inside the hour. current() takes no time and cannot filter
    // by it, so a caller that must not show stale text has to purge first.
    EXPECT_LE(center.current()->expiresAt, kStart + 1h);
}

TEST(UserMessageCenter, PostingTheSameKindTwiceKeepsTwoMessages) {
    AppUserMessageCenter center(8, 15);
    center.post(AppUserMessageKind::telemetryEnabled(), kStart);
    center.post(AppUserMessageKind::telemetryEnabled(), kStart);
    ASSERT_EQ(center.messages().size(), 2u);
    const AppUserMessage& a = center.messages()[0];
    const AppUserMessage& b = center.messages()[1];
    // Equal kinds are not merged. Both were posted at the same instant with the same text, so the
    // id alone makes the two messages unequal.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.message, b.message);
    EXPECT_NE(a, b);
}

TEST(UserMessageCenter, DismissAndPurgeRemoveOnlyTheirMessages) {
    AppUserMessageCenter center(8, 15);
    center.post(AppUserMessageKind::telemetryEnabled(), kStart);
    center.post(AppUserMessageKind::telemetryDisabled(), kStart + 10s);
    center.post(AppUserMessageKind::updateCurrent(), kStart + 20s); // drops the first

    // This has to be a copy: its entries are still read after the dismissal below has changed the
    // list. It holds telemetryDisabled, expiring at 25 s, and updateCurrent, expiring at 35 s.
    const std::vector<AppUserMessage> before = center.messages();
    // An id that is not in the list leaves it untouched.
    center.dismiss(BatchRenameCore::UUID::random());
    EXPECT_EQ(center.messages(), before);

    center.dismiss(before[1].id);
    ASSERT_EQ(center.messages().size(), 1u);
    EXPECT_EQ(center.messages()[0], before[0]);

    center.post(AppUserMessageKind::updateRouteAvailable(), kStart + 21s);
    // The message posted at 21 s lives until 36 s and stays; the other one expires exactly at the
    // purge time and goes, by the same rule as in a post.
    center.purgeExpired(kStart + 25s); // the telemetryDisabled message expires at 25 s
    ASSERT_EQ(center.messages().size(), 1u);
    EXPECT_EQ(center.messages()[0].code, "update_route_available");
}

TEST(UserMessageCenter, AnnouncesEachChangeBeforeAndAfterIt) {
    AppUserMessageCenter center(1, 15);
    std::vector<std::pair<AppUserMessageChangePhase, std::size_t>> seen;
    // The callback records the list size at the moment of the call, which proves that willChange
    // runs while the old content is still in place. The token keeps the subscription alive.
    auto token = center.observe([&](AppUserMessageChangePhase phase) { seen.emplace_back(phase, center.messages().size()); });
    using P = AppUserMessageChangePhase;

    center.post(AppUserMessageKind::telemetryEnabled(), kStart); // append only
    EXPECT_EQ(seen, (decltype(seen){{P::willChange, 0}, {P::didChange, 1}}));

    seen.clear();
    center.post(AppUserMessageKind::telemetryDisabled(), kStart + 1s); // make room, then append
    // With a capacity of 1 the post is two separate changes, so the sizes run 1, 0, 0, 1. An
    // observer can see an empty list in between and must cope with it.
    EXPECT_EQ(seen, (decltype(seen){{P::willChange, 1}, {P::didChange, 0}, {P::willChange, 0}, {P::didChange, 1}}));

    seen.clear();
    center.dismiss(BatchRenameCore::UUID::random()); // unknown: no change, no announcement
    // The remaining message expires at 16 s, so a purge at the start time finds nothing to remove.
    center.purgeExpired(kStart);
    EXPECT_TRUE(seen.empty());

    token.reset();
    // The list still holds one message here, so this call really alters it, yet the released
    // observer hears nothing.
    center.setMessages({});
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(center.messages().empty());
}

TEST(UserMessageKind, ComparesPayloadsByValue) {
    EXPECT_EQ(AppUserMessageKind::updateAvailable("1.0"), AppUserMessageKind::updateAvailable("1.0"));
    // Versions are compared as text, not as numbers, so "1.0" and "1.0.0" are different payloads.
    EXPECT_NE(AppUserMessageKind::updateAvailable("1.0"), AppUserMessageKind::updateAvailable("1.0.0"));
    EXPECT_EQ(AppUserMessageKind::updateFailed(UpdateFailure::offline()),
              AppUserMessageKind::updateFailed(UpdateFailure::offline()));
    EXPECT_NE(AppUserMessageKind::updateFailed(UpdateFailure::offline()),
              AppUserMessageKind::updateFailed(UpdateFailure::unavailable()));
    EXPECT_NE(AppUserMessageKind::updateCurrent(), AppUserMessageKind::updateRouteAvailable());
    // A kind without a payload can also be built straight from its case, and equals the one from
    // the named function.
    EXPECT_EQ(AppUserMessageKind::telemetryEnabled(), AppUserMessageKind(AppUserMessageKind::Case::telemetryEnabled));
}

TEST(UserMessageTone, RawValuesRoundTrip) {
    const std::pair<Tone, const char*> rows[] = {
        {Tone::information, "information"}, {Tone::success, "success"}, {Tone::warning, "warning"}, {Tone::error, "error"}};
    for (const auto& [tone, raw] : rows) {
        EXPECT_EQ(BatchRenameCore::rawValue(tone), raw);
        EXPECT_EQ(BatchRenameCore::fromRawValue<Tone>(raw), tone);
    }
    // The lookup is case-sensitive and returns an empty result for an unknown text.
    EXPECT_FALSE(BatchRenameCore::fromRawValue<Tone>("Error"));
    // Fails when a tone is added without a row above, so the table cannot fall behind the enum.
    EXPECT_EQ(BatchRenameCore::allCases<Tone>().size(), std::size(rows));
}

} // namespace
} // namespace LQBatchRename
