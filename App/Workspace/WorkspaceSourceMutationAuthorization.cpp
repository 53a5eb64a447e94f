/*
 * Turns a pending grant request into the Chinese wording and the form the view shows. The
 * request's kind picks the form, while its noun and count of remaining folders vary only the
 * wording. Nothing is granted here and no state is kept.
 */
#include "App/Workspace/WorkspaceSourceMutationAuthorization.h"

#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"

namespace LQBatchRename {

WorkspaceSourceMutationAuthorizationPrompt prompt(const WorkspaceSourceMutationAuthorizationRequest& request) {
    using Kind = WorkspaceSourceMutationAuthorizationKind;
    using Form = WorkspaceSourceMutationAuthorizationPrompt::Form;
    namespace Paths = Infrastructure::FileAccessPaths;
    WorkspaceSourceMutationAuthorizationPrompt out;
    // Serves the wording only: the chooser opens at the path as the request gives it.
    const std::string folderName = Infrastructure::ProcessingPaths::lastComponent(Paths::standardizedPath(request.directoryPath));
    switch (request.kind) {
    case Kind::chooseAuthorizationScope:
        out.form = Form::alert;
        out.title = "需要访问多个文件夹";
        out.message = "这些" + request.objectNoun +
                      "位于多个位置。你可以分别授权所在文件夹，或授权个人文件夹一次并记住授权。个人文件夹授权仅用于处理你主动添加的项目。";
        out.buttons = {"分别授权所在文件夹", "授权个人文件夹", "取消"};
        break;
    case Kind::exactDirectory:
        out.form = Form::folderChooser;
        out.directoryPath = request.directoryPath;
        // Renaming changes an entry in the parent directory, so a folder needs its parent's grant.
        // Any noun but this exact text gets the file wording.
        if (request.objectNoun == "文件夹") {
            out.prompt = "授权上级目录并继续";
            out.message = "原地重命名文件夹需要其上级目录权限。";
        } else {
            out.prompt = "授权所在文件夹并继续";
            out.message = "原地重命名文件需要其所在文件夹权限。";
        }
        out.message += "请选择“" + folderName;
        // With 3 remaining the message ends in “（还需授权 3 个位置）。”; with 1 or less it names the folder
        // alone.
        if (request.remainingDirectoryCount < 2) {
            out.message += "”文件夹。";
        } else {
            out.message += "”文件夹（还需授权 " + std::to_string(request.remainingDirectoryCount) + " 个位置）。";
        }
        break;
    case Kind::personalDirectory:
        out.form = Form::folderChooser;
        out.directoryPath = request.directoryPath;
        out.prompt = "授权个人文件夹并继续";
        out.message = "请选择“" + folderName + "”个人文件夹。授权会安全保存在本机，可在设置的“已授权文件夹”中移除。";
        break;
    }
    return out;
}

} // namespace LQBatchRename
