/*
 * Turns notice kinds into ready-made texts and keeps them in a list limited in length and age. A
 * post purges what has expired, drops the oldest messages if the list is still full, looks up the
 * texts and appends the new message. List edits go through one helper that tells observers before
 * and after, so a single post can announce several changes. The current time comes from the
 * caller; no clock is read here. The version text of an available update is filtered and shortened
 * before it enters a notice.
 */
#include "App/Diagnostics/UserMessageCenter.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace LQBatchRename {

namespace {

// Counts user-perceived characters, not bytes: a letter with its combining marks takes one place,
// so the kept text can be longer than 32 bytes.
constexpr std::int32_t kDisplayVersionCharacterLimit = 32;

// Letters, marks and digits of any script, or one of ".", "-", "_".
bool keepsInDisplayVersion(UChar32 scalar) {
    if (scalar == '.' || scalar == '-' || scalar == '_') return true;
    const std::int32_t mask = U_GET_GC_MASK(scalar);
    // The mask has one bit per general category, so a single test covers all letters, marks and
    // numbers. Spaces, brackets, controls and emoji fail it: "2.1 (beta)" ends up as "2.1beta".
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The first `limit` user-perceived characters of valid UTF-8 text.
std::string firstCharacters(const std::string& text, std::int32_t limit) {
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the bytes of `text` in place, so `text` must stay unchanged until
    // utext_close. ICU calls do nothing once `status` holds an error, which is why one check after
    // both opens is enough.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    // Stays the whole text if ICU reports an error at any step, so a failure leaves the text uncut
    // rather than empty.
    std::string result = text;
    if (U_SUCCESS(status)) {
        ubrk_setUText(breaks, utext, &status);
        std::int32_t end = 0;
        for (std::int32_t count = 0; U_SUCCESS(status) && count < limit; ++count) {
            // Each call answers the offset just past the next character, so `end` marks where the
            // kept part stops. A text with fewer characters than `limit` runs into UBRK_DONE with
            // `end` at its full length, and an empty one leaves `end` at 0.
            const std::int32_t next = ubrk_next(breaks);
            if (next == UBRK_DONE) break;
            end = next;
        }
        // Offsets of a UTF-8 UText are byte offsets.
        if (U_SUCCESS(status)) result = text.substr(0, static_cast<std::size_t>(end));
    }
    // Runs on the error path too, since one of the two opens may have succeeded.
    ubrk_close(breaks);
    utext_close(utext);
    return result;
}

// Only the allowed scalars, in order, cut to 32 characters; ill-formed bytes are dropped.
std::string cleanedDisplayVersion(const std::string& displayVersion) {
    std::string kept;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(displayVersion.data());
    const auto length = static_cast<std::int32_t>(displayVersion.size());
    for (std::int32_t offset = 0; offset < length;) {
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        // Moves `offset` past the sequence and gives a negative scalar for ill-formed bytes. The
        // accepted bytes are copied from `start` as they were, with no re-encoding.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar >= 0 && keepsInDisplayVersion(scalar)) kept.append(displayVersion, start, offset - start);
    }
    // Cutting comes after filtering, so dropped scalars use up none of the 32 places and the text
    // passed on is valid UTF-8, as firstCharacters requires.
    return firstCharacters(kept, kDisplayVersionCharacterLimit);
}

std::string updateFailedMessage(UpdateFailure::Case failure) {
    switch (failure) {
    case UpdateFailure::Case::offline: return "网络不可用，请稍后重试。";
    case UpdateFailure::Case::unavailable: return "更新服务当前不可用。";
    case UpdateFailure::Case::invalidSignature: return "更新签名验证失败，已拒绝该更新。";
    case UpdateFailure::Case::rollbackRejected: return "已拒绝版本回退。";
    case UpdateFailure::Case::untrustedOrigin: return "更新来源不受信任，已拒绝该更新。";
    case UpdateFailure::Case::invalidConfiguration: return "更新配置无效。";
    case UpdateFailure::Case::adapterFailure: return "更新组件未能完成检查。";
    }
    return "更新组件未能完成检查。";
}

struct MessageText {
    std::string code;
    std::string title;
    std::string message;
    AppUserMessageTone tone;
};

// The one table of what each kind shows.
MessageText textOf(const AppUserMessageKind& kind) {
    using Case = AppUserMessageKind::Case;
    using Tone = AppUserMessageTone;
    switch (kind.kind) {
    case Case::updateAvailable:
        return {"update_available", "发现新版本", "版本 " + cleanedDisplayVersion(kind.displayVersion) + " 已可用。",
                Tone::warning};
    case Case::updateFailed:
        // The cause goes into the code and the body, while the title is the same for every
        // failure.
        return {"update_failed_" + std::string(kind.failure.rawValue()), "暂时无法检查更新",
                updateFailedMessage(kind.failure.kind), Tone::error};
    case Case::telemetryEnabled:
        return {"telemetry_enabled", "诊断数据已开启", "只会发送已允许的稳定字段，可随时在设置中关闭。", Tone::success};
    case Case::telemetryDisabled:
        return {"telemetry_disabled", "诊断数据已关闭", "新的诊断事件不会记录或发送。", Tone::information};
    case Case::diagnosticsExported:
        return {"diagnostics_exported", "日志已导出", "本地诊断日志已保存到你选择的位置。", Tone::information};
    case Case::diagnosticsExportFailed:
        return {"diagnostics_export_failed", "日志导出失败", "无法保存本地诊断日志，请重试。", Tone::error};
    case Case::previousCrashDetected:
        return {"previous_crash_detected", "检测到上次异常退出", "可选择发送不含文件路径和用户内容的稳定诊断摘要。",
                Tone::warning};
    case Case::updateCurrent:
        return {"update_current", "当前已是最新版本", "无需执行其他操作。", Tone::success};
    case Case::updateRouteAvailable:
        return {"update_route_available", "可前往 App Store 更新", "应用内不会把跳转成功视为更新安装完成。",
                Tone::information};
    case Case::telemetryConsentNotSaved:
        return {"telemetry_consent_not_saved", "诊断数据设置未能保存",
                "设置文件夹无法写入，下次启动仍会沿用之前的选择；在此之前不会记录或发送诊断事件。"
                "请确认 ~/.config 中本程序的设置文件夹属于当前用户且可以写入，然后重新设置。",
                Tone::error};
    }
    return {"telemetry_enabled", "诊断数据已开启", "只会发送已允许的稳定字段，可随时在设置中关闭。", Tone::success};
}

int clampedCapacity(int capacity) {
    // Zero and negative values become 1, and 50 becomes 20. At least 1 is needed for post to have
    // room for the message it appends.
    if (capacity <= 1) return 1;
    return std::min(capacity, AppUserMessageCenter::maximumCapacity);
}

double clampedRetention(double retention) {
    // Must come before the clamp: every comparison with NaN is false, so std::clamp would hand it
    // back unchanged. Infinity needs no such test and ends at the maximum.
    if (std::isnan(retention)) return 1;
    return std::clamp(retention, 1.0, AppUserMessageCenter::maximumRetention);
}

} // namespace

AppUserMessageKind AppUserMessageKind::updateAvailable(std::string displayVersion) {
    AppUserMessageKind kind(Case::updateAvailable);
    kind.displayVersion = std::move(displayVersion);
    return kind;
}

AppUserMessageKind AppUserMessageKind::updateFailed(UpdateFailure failure) {
    AppUserMessageKind kind(Case::updateFailed);
    kind.failure = failure;
    return kind;
}

// A payload counts only in the case that uses it, so a leftover version text on another kind does
// not make two kinds unequal.
bool operator==(const AppUserMessageKind& a, const AppUserMessageKind& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case AppUserMessageKind::Case::updateAvailable: return a.displayVersion == b.displayVersion;
    case AppUserMessageKind::Case::updateFailed: return a.failure == b.failure;
    default: return true;
    }
}

AppUserMessageCenter::AppUserMessageCenter(int capacity, double retention)
    : m_capacity(clampedCapacity(capacity)), m_retention(clampedRetention(retention)) {}

// Observers still read the old list at willChange and read the new one at didChange. The pair is
// sent even if `apply` alters nothing, so dismiss and purgeExpired first check that there is
// something to remove.
template <class Change>
void AppUserMessageCenter::change(Change&& apply) {
    m_observers.notify(AppUserMessageChangePhase::willChange);
    apply(m_messages);
    m_observers.notify(AppUserMessageChangePhase::didChange);
}

void AppUserMessageCenter::post(const AppUserMessageKind& kind, Clock::TimePoint now) {
    // Purging first lets expired messages free their places before a live one has to be dropped.
    purgeExpired(now);
    if (static_cast<int>(m_messages.size()) >= m_capacity) {
        change([this](std::vector<AppUserMessage>& messages) {
            // Leaves capacity - 1 messages, one place short of full. With capacity 8, a list of 8
            // loses 1; a list of 12, possible after setMessages, loses 5.
            messages.erase(messages.begin(), messages.begin() + (static_cast<int>(messages.size()) - m_capacity + 1));
        });
    }
    MessageText text = textOf(kind);
    // The retention may have a fraction of a second, so it is converted from double to the clock's
    // own tick, cutting off anything finer.
    const auto lifetime =
        std::chrono::duration_cast<Clock::TimePoint::duration>(std::chrono::duration<double>(m_retention));
    AppUserMessage message{BatchRenameCore::UUID::random(), std::move(text.code), std::move(text.title),
                           std::move(text.message), text.tone, now, now + lifetime};
    change([&message](std::vector<AppUserMessage>& messages) { messages.push_back(std::move(message)); });
}

std::optional<AppUserMessage> AppUserMessageCenter::current() const {
    if (m_messages.empty()) return std::nullopt;
    // Hands out a copy, which stays valid when the list changes later.
    return m_messages.front();
}

void AppUserMessageCenter::dismiss(const BatchRenameCore::UUID& id) {
    const auto matches = [&id](const AppUserMessage& message) { return message.id == id; };
    if (std::none_of(m_messages.begin(), m_messages.end(), matches)) return;
    change([&matches](std::vector<AppUserMessage>& messages) { std::erase_if(messages, matches); });
}

void AppUserMessageCenter::purgeExpired(Clock::TimePoint now) {
    // The boundary counts as expired: with a retention of 15 seconds, a message posted at second
    // 100 is kept at 114 and removed at 115.
    const auto expired = [now](const AppUserMessage& message) { return message.expiresAt <= now; };
    if (std::none_of(m_messages.begin(), m_messages.end(), expired)) return;
    change([&expired](std::vector<AppUserMessage>& messages) { std::erase_if(messages, expired); });
}

void AppUserMessageCenter::setMessages(std::vector<AppUserMessage> messages) {
    // Stores the list as given, without checking capacity, expiry or order; the next post purges
    // and trims it. The oldest should come first, since current and the trimming work from the
    // front.
    change([&messages](std::vector<AppUserMessage>& stored) { stored = std::move(messages); });
}

AppUserMessageObservationToken AppUserMessageCenter::observe(AppUserMessageObserver observer) {
    return m_observers.add(std::move(observer));
}

} // namespace LQBatchRename
