/*
 * Turns an update message into the Chinese sentence the user reads, while the code for the log
 * comes from the table in the header. A new enumerator needs an entry in both places.
 */
#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"

namespace Utility {

std::string_view updateUserText(UtilityUpdateMessage message) {
    using Message = UtilityUpdateMessage;
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a missing text. The views refer to string literals, which live as long as the program.
    switch (message) {
    case Message::serviceNotConfigured: return "未配置更新服务，无法检查更新。请前往官网查看是否有新版本。";
    case Message::serviceUnreachable: return "无法连接更新服务，未能检查更新。请检查网络连接后重试。";
    case Message::serviceRefused: return "更新服务暂时无法提供更新信息，请稍后重试。";
    case Message::directUpdateUnavailable: return "当前版本无法在程序内直接更新，请前往官网下载新版本。";
    case Message::downloadFailed: return "更新包下载失败，请检查网络连接后重试。";
    case Message::downloadStalled: return "更新包下载长时间没有进展，请检查网络连接后重试。";
    case Message::downloadTooSlow: return "更新包下载速度过慢，已停止下载。请检查网络连接后重试。";
    case Message::redirectRefused: return "更新服务器把下载转到了不安全的地址，已停止下载。请稍后重试或前往官网下载新版本。";
    case Message::redirectLoop: return "更新服务器不停地把下载转到别处，已停止下载。请稍后重试或前往官网下载新版本。";
    case Message::downloadIncomplete: return "更新包下载不完整，连接提前中断，请重试。";
    case Message::packageTooLarge: return "更新包超出允许的大小，已拒绝安装。请前往官网下载新版本。";
    case Message::signatureInvalid: return "更新包签名验证失败，已拒绝安装。请前往官网下载新版本。";
    case Message::versionNotNewer: return "更新包的版本不比当前版本新，已拒绝安装。";
    case Message::packageInvalid: return "更新包内容无效，已拒绝安装。请前往官网下载新版本。";
    case Message::fileWriteFailed: return "无法保存或安装更新文件，请检查磁盘空间和文件夹权限后重试。";
    case Message::launchFailed: return "无法启动新版本，请手动重新打开程序。";
    case Message::programCannotStart:
        return "新版本无法在这台电脑上启动，已停止安装，当前版本不受影响。请前往官网下载适合这台电脑的版本。";
    case Message::versionFailedBefore:
        return "这个新版本之前无法在这台电脑上启动，不再安装。请前往官网下载适合这台电脑的版本。";
    case Message::updateInProgress: return "已有更新正在进行，请等待其完成。";
    case Message::updateFailed: return "更新时出现错误，请稍后重试。";
    }
    // Reached by a value that is none of the enumerators. It gets the text of updateFailed, so the
    // function still returns a valid view.
    return "更新时出现错误，请稍后重试。";
}

} // namespace Utility
