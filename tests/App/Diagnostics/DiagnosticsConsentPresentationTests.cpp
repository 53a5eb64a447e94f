/*
 * Checks how a diagnostics state becomes a line of text, symbol name, optional colour and flag,
 * and how a consent value decides which option is selected and whether the queue may be sent. Both
 * tests call free functions with plain values, so no center, store or transport has to be set up.
 */
#include "App/Diagnostics/DiagnosticsConsentPresentation.h"

#include <gtest/gtest.h>

#include <vector>

namespace LQBatchRename {
namespace {

using Infrastructure::TelemetryConsent;
namespace Presentation = DiagnosticsConsentPresentation;

TEST(DiagnosticsConsentPresentation, StateLineTable) {
    struct Case {
        const char* name;
        AppDiagnosticsState state;
        Presentation::StateLine expected;
    };
    // Counts go into the text as plain digits: queued(1000) must give "1000" with no grouping
    // mark. Only the disabled row expects the flag to be true.
    for (const Case& c : std::vector<Case>{
             {"queued", AppDiagnosticsState::queued(2), {"待发送 2 项", "tray.full", std::nullopt, false}},
             {"queuedLarge", AppDiagnosticsState::queued(1000), {"待发送 1000 项", "tray.full", std::nullopt, false}},
             {"sent", AppDiagnosticsState::sent(12), {"已发送 12 项", "checkmark.circle.fill", "#35C979", false}},
             {"disabled", AppDiagnosticsState::disabled(), {"未启用", "nosign", std::nullopt, true}},
             {"ready", AppDiagnosticsState::ready(), {"已启用", "checkmark.shield.fill", "#35C979", false}},
             {"deferred",
              AppDiagnosticsState::deferred(),
              {"发送失败，已保留在有界内存队列", "clock.badge.exclamationmark", "#D98B32", false}},
             {"configurationError",
              AppDiagnosticsState::configurationError(),
              {"诊断配置无效", "exclamationmark.triangle.fill", "#D74747", false}},
         }) {
        EXPECT_EQ(Presentation::stateLine(c.state), c.expected) << c.name;
    }
}

TEST(DiagnosticsConsentPresentation, OnlyGrantedSelectsTheGrantOptionAndEnablesSending) {
    // An unanswered consent selects the denied option, so a user who has not chosen yet is not
    // shown as having agreed.
    EXPECT_EQ(Presentation::selectedConsent(TelemetryConsent::unknown), TelemetryConsent::denied);
    EXPECT_EQ(Presentation::selectedConsent(TelemetryConsent::denied), TelemetryConsent::denied);
    EXPECT_EQ(Presentation::selectedConsent(TelemetryConsent::granted), TelemetryConsent::granted);
    EXPECT_FALSE(Presentation::canSendQueue(TelemetryConsent::unknown));
    EXPECT_FALSE(Presentation::canSendQueue(TelemetryConsent::denied));
    EXPECT_TRUE(Presentation::canSendQueue(TelemetryConsent::granted));
}

} // namespace
} // namespace LQBatchRename
