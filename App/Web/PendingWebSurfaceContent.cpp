/*
 * Maps the state of a web surface to the layout, texts, symbol and colour that the pending view
 * draws. Each call starts from a default content and fills in just the fields its state needs, so
 * an empty string or a false retry flag tells the view what to leave out.
 */
#include "App/Web/PendingWebSurfaceContent.h"

#include "DesignSystem/Core/DesignTokens.h"
#include "Packages/Support/EnumRawValue.h"

namespace LQBatchRename {

PendingWebSurfaceContent pendingWebSurfaceContent(const AppWebSurfaceState& state) {
    using Case = AppWebSurfaceState::Case;
    using Layout = PendingWebSurfaceContent::Layout;
    PendingWebSurfaceContent content;
    // Without a default branch, a compiler that checks enum switches can point out a case added
    // later. A state with no branch here would show as a label without symbol or title.
    switch (state.kind) {
    case Case::idle:
        content.layout = Layout::label;
        content.symbol = "safari";
        content.title = "等待打开安全页面";
        break;
    case Case::loading:
        content.layout = Layout::progress;
        content.title = "正在加载安全页面…";
        break;
    case Case::pendingAuthoritativeVerification:
        content.layout = Layout::progress;
        content.title = "已收到页面信号，等待服务端验证…";
        content.note = "页面信号本身不会建立登录会话，也不会完成任何其他步骤。";
        break;
    case Case::ready:
        content.layout = Layout::label;
        content.symbol = "checkmark.shield.fill";
        content.title = "页面已通过导航策略";
        content.colourHex = std::string(DesignTokens::Color::statusSuccess);
        break;
    case Case::blocked:
        content.layout = Layout::blocked;
        content.symbol = "shield.slash.fill";
        content.title = "页面已被安全策略阻止";
        content.colourHex = std::string(DesignTokens::Color::statusDanger);
        // The reason has a meaning in this state alone; in the others it is just the default
        // value.
        content.code = std::string(BatchRenameCore::rawValue(state.reason));
        content.showsRetry = true;
        break;
    case Case::externalHandoffFailed:
        content.layout = Layout::label;
        content.symbol = "exclamationmark.triangle.fill";
        content.title = "无法打开外部浏览器";
        content.colourHex = std::string(DesignTokens::Color::statusWarning);
        content.showsRetry = true;
        break;
    }
    return content;
}

} // namespace LQBatchRename
