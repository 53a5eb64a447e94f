/*
 * Checks how an authorization request turns into the prompt to show. prompt() maps the request's
 * kind to a form: choosing a scope gives an alert with buttons, while an exact or personal
 * directory gives a folder chooser with a prompt text, a message and a directory path. The item
 * noun, the remaining count and the folder's own name shape the chooser's wording.
 */
#include "App/Workspace/WorkspaceSourceMutationAuthorization.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Form = WorkspaceSourceMutationAuthorizationPrompt::Form;

WorkspaceSourceMutationAuthorizationRequest workspaceSourceMutationAuthorizationRequest(WorkspaceSourceMutationAuthorizationKind kind, std::string noun, std::int64_t remaining,
                                                    std::string path = "/home/user/照片") {
    return {BatchRenameCore::UUID::random(), std::move(path), remaining, std::move(noun), kind};
}

TEST(WorkspaceSourceMutationAuthorization, AsksToChooseTheScopeInAnAlert) {
    const auto shown = prompt(workspaceSourceMutationAuthorizationRequest(WorkspaceSourceMutationAuthorizationKind::chooseAuthorizationScope, "文件夹", 3, "/home/user"));
    EXPECT_EQ(shown.form, Form::alert);
    EXPECT_EQ(shown.title, "需要访问多个文件夹");
    EXPECT_EQ(shown.message, "这些文件夹位于多个位置。你可以分别授权所在文件夹，或授权个人文件夹一次并记住授权。"
                             "个人文件夹授权仅用于处理你主动添加的项目。");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"分别授权所在文件夹", "授权个人文件夹", "取消"}));
}

TEST(WorkspaceSourceMutationAuthorization, OpensAChooserForOneFolder) {
    struct Row {
        WorkspaceSourceMutationAuthorizationKind kind;
        const char* noun;
        std::int64_t remaining;
        const char* prompt;
        const char* message;
    };
    // For an exact directory the noun picks the wording: 文件 asks for the folder that holds it, 文件夹
    // for its parent. The count appears for 3 and 2 but not for 1 or 0, and the personal directory
    // leaves it out even at 5. The quoted 照片 is the last part of /home/user/照片.
    const Row rows[] = {
        {WorkspaceSourceMutationAuthorizationKind::exactDirectory, "文件", 3, "授权所在文件夹并继续",
         "原地重命名文件需要其所在文件夹权限。请选择“照片”文件夹（还需授权 3 个位置）。"},
        {WorkspaceSourceMutationAuthorizationKind::exactDirectory, "文件", 1, "授权所在文件夹并继续", "原地重命名文件需要其所在文件夹权限。请选择“照片”文件夹。"},
        {WorkspaceSourceMutationAuthorizationKind::exactDirectory, "文件夹", 2, "授权上级目录并继续",
         "原地重命名文件夹需要其上级目录权限。请选择“照片”文件夹（还需授权 2 个位置）。"},
        {WorkspaceSourceMutationAuthorizationKind::exactDirectory, "文件夹", 0, "授权上级目录并继续", "原地重命名文件夹需要其上级目录权限。请选择“照片”文件夹。"},
        {WorkspaceSourceMutationAuthorizationKind::personalDirectory, "文件", 5, "授权个人文件夹并继续",
         "请选择“照片”个人文件夹。授权会安全保存在本机，可在设置的“已授权文件夹”中移除。"},
    };
    for (const Row& row : rows) {
        const auto shown = prompt(workspaceSourceMutationAuthorizationRequest(row.kind, row.noun, row.remaining));
        EXPECT_EQ(shown.form, Form::folderChooser);
        EXPECT_EQ(shown.prompt, row.prompt);
        EXPECT_EQ(shown.message, row.message);
        EXPECT_EQ(shown.directoryPath, "/home/user/照片");
    }
    auto a = workspaceSourceMutationAuthorizationRequest(WorkspaceSourceMutationAuthorizationKind::exactDirectory, "文件", 1);
    auto b = a;
    EXPECT_EQ(a, b);
    // The id takes part in equality, so two requests with the same content but their own random
    // ids differ.
    b.id = BatchRenameCore::UUID::random();
    EXPECT_NE(a, b);
}

} // namespace
} // namespace LQBatchRename
