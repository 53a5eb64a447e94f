#include "App/Updates/AppUpdatePresentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace LQBatchRename {
namespace {

namespace P = AppUpdatePresentation;
using Row = P::StateRow;
using State = AppUpdateState;

TEST(AppUpdatePresentation, StateRowForEveryState) {
    struct Case {
        State state;
        Row row;
    };
    const Case cases[] = {
        {State::idle(), {"尚未检查", "clock", std::nullopt, true, false}},
        {State::checking(), {"正在检查更新…", "", std::nullopt, false, true}},
        {State::current(), {"当前已是最新版本", "checkmark.circle.fill", "#35C979", false, false}},
        {State::available(UpdateVersion("3.1.0", "777")), {"发现版本 3.1.0", "arrow.down.circle.fill", "#D98B32", false, false}},
        {State::externalRouteAvailable(), {"可前往 App Store 查看更新", "arrow.up.forward.app", "#637CFF", false, false}},
        {State::failed(UpdateFailure::invalidConfiguration()),
         {"更新配置无效", "exclamationmark.triangle.fill", "#D74747", false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(P::stateRow(c.state), c.row) << c.row.text;
}

TEST(AppUpdatePresentation, PanelTextOfEveryFailureAndChannel) {
    const std::pair<UpdateFailure, const char*> failures[] = {
        {UpdateFailure::offline(), "网络不可用"},
        {UpdateFailure::unavailable(), "更新服务不可用"},
        {UpdateFailure::invalidSignature(), "签名验证失败，已拒绝"},
        {UpdateFailure::rollbackRejected(), "版本回退已拒绝"},
        {UpdateFailure::untrustedOrigin(), "更新来源不受信任"},
        {UpdateFailure::invalidConfiguration(), "更新配置无效"},
        {UpdateFailure::adapterFailure(), "更新组件检查失败"},
    };
    for (const auto& [failure, text] : failures) EXPECT_EQ(P::failureText(failure), text) << failure.rawValue();
    EXPECT_EQ(P::channelText(UpdateDistributionChannel::macAppStore), "App Store");
    EXPECT_EQ(P::channelText(UpdateDistributionChannel::directDistributionDMG), "DMG");
}

} // namespace
} // namespace LQBatchRename
