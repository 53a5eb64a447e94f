/*
 * Turns the reason a start ended into Chinese text for the user and puts it out. The text goes to
 * standard error in every case, and also into a critical alert when the caller passes a presenter.
 * startupStopsCanBeShown() is the question to ask first, since presentStartupStop() does not check
 * the display itself. The alert path returns without waiting, so the caller must keep the
 * presenter alive and run the event loop until the callback comes.
 */
#include "App/Composition/Program/LQBatchRenameStartupStop.h"

#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <utility>

namespace LQBatchRename {

namespace {

std::string named(std::string_view before, const std::string& detail, std::string_view after) {
    return std::string(before) + detail + std::string(after);
}

} // namespace

std::string startupStopTitle() { return "LQBatchRename 无法启动"; }

std::string startupStopMessage(const StartupStop& stop) {
    switch (stop.reason) {
    case StartupStopReason::runtimeFolderMissing:
        return "找不到存放运行文件的文件夹（XDG_RUNTIME_DIR 与 HOME 都没有设置）。请从桌面会话中重新打开 LQBatchRename。";
    // A detail of /tmp/a reads 运行文件夹“/tmp/a”是符号链接…, with the path inserted unchanged between the
    // quotation marks.
    case StartupStopReason::runtimeFolderNotAFolder:
        return named("运行文件夹“", stop.detail,
                     "”是符号链接或不是文件夹，LQBatchRename 不会使用它。请删除它后重新打开 LQBatchRename。");
    case StartupStopReason::runtimeFolderOtherOwner:
        return named("运行文件夹“", stop.detail,
                     "”属于其他用户，LQBatchRename 不会使用它。请删除它（或请管理员删除）后重新打开 LQBatchRename。");
    case StartupStopReason::runtimeFolderUnusable:
        return named("无法创建运行文件夹“", stop.detail,
                     "”或将其设为仅自己可用。请检查它所在文件夹的权限后重新打开 LQBatchRename。");
    case StartupStopReason::instanceFilesUnusable:
        return named("运行文件夹“", stop.detail,
                     "”中的 instance.lock 或 instance.socket 无法使用（可能是符号链接）。请删除这两个文件后重新打开 "
                     "LQBatchRename。");
    case StartupStopReason::instanceUnreachable:
        return "另一个 LQBatchRename 进程正在启动或没有响应。请稍候再试；若仍无法打开，请结束该进程后重新打开 "
               "LQBatchRename。";
    case StartupStopReason::instanceRefused:
        return "正在运行的 LQBatchRename 没有接受这次请求。请切换到已打开的 LQBatchRename 窗口后重试。";
    case StartupStopReason::configurationInvalid:
        return named("LQBatchRename 的配置无效：", stop.detail,
                     " 请按上述说明修正配置文件（~/.config/LQBatchRename/shell.json）后重新打开 LQBatchRename。");
    }
    // The switch has no default, so this is reached just for a value that is none of the
    // enumerators.
    return {};
}

bool startupStopsCanBeShown() {
    // Without an application object, or with one that has no widgets, the cast gives null and no
    // alert is possible.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void presentStartupStop(const StartupStop& stop, Utility::UtilityAlertPresenting* alerts, std::function<void()> dismissed) {
    const std::string message = startupStopMessage(stop);
    std::fprintf(stderr, "%s\n%s\n", startupStopTitle().c_str(), message.c_str());
    std::fflush(stderr);
    if (alerts == nullptr) {
        if (dismissed) dismissed();
        return;
    }
    Utility::UtilityWindowAlert alert;
    alert.messageText = startupStopTitle();
    alert.informativeText = message;
    alert.buttons = {"退出"};
    alert.style = Utility::UtilityWindowAlertStyle::critical;
    // Copies of the alert's handler share this one callback, so a second call through any copy
    // finds it already emptied.
    auto once = std::make_shared<std::function<void()>>(std::move(dismissed));
    alerts->present(alert, [once](std::optional<std::size_t>) {
        // The callback is emptied before it runs, so a call that comes back in here does nothing.
        if (*once) std::exchange(*once, nullptr)();
    });
}

} // namespace LQBatchRename
