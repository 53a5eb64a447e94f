/*
 * Builds the user messages for a source item that cannot be processed, and recognises errors that
 * concern an export's destination. The item messages find the row by its ID and look at the disk
 * for the type it has now, so the text can differ from what was listed. The destination checks
 * answer a few known errors themselves and leave the rest to WorkspaceDestinationCapability.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Workspace/WorkspaceDestinationCapability.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename {

namespace {

// "项目“<name>”" + `refusal` + the kind found, for the row `itemID`; `fallback` without one.
std::string sourceItemMessage(const std::string& itemID, const MainWorkspaceViewModel& workspace,
                              const std::string& fallback, std::string_view refusal) {
    // The first row with the ID is used. If the row has left the list in the meantime, the loop
    // ends and the caller's fallback is shown.
    for (const WorkspaceFileRow& row : workspace.rows()) {
        if (row.id() != itemID) continue;
        const std::string label = AppOperationWorkspaceViewModel::sourceObjectTypeLabel(row);
        const std::string name = row.originalName.empty() ? "所选项目" : "“" + row.originalName + "”";
        // The bracket added at the end closes the one that `refusal` leaves open, so a new refusal
        // text has to end inside an open "（" as the two below do.
        return "项目" + name + std::string(refusal) + label + "）";
    }
    return fallback;
}

} // namespace

// Order decides the label: a link comes first, then a folder, a regular file and the other types.
// The label is for display and is read afresh on each call.
std::string AppOperationWorkspaceViewModel::sourceObjectTypeLabel(const WorkspaceFileRow& row) {
    // The item itself: a symbolic link is reported as a link, whatever it points at. Linux has no
    // application packages, so a folder is always a folder.
    struct statx status {};
    const std::string path = row.sourceURL();
    // statx can succeed without supplying the type, so the returned mask is tested as well;
    // stx_mode would mean nothing without that bit.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) != 0 ||
        (status.stx_mask & STATX_TYPE) == 0) {
        return "路径不存在或无法访问";
    }
    const mode_t type = status.stx_mode & S_IFMT;
    if (type == S_IFLNK) return "符号链接";
    // A row listed as a folder is called one even if the disk now shows another type, except for a
    // link, which has already returned.
    if (type == S_IFDIR || row.isDirectory()) return "文件夹";
    if (type == S_IFREG) return "普通文件";
    // Devices, pipes and sockets: an object of another type.
    if (type != 0) return "特殊文件";
    return "无法识别的项目";
}

std::string AppOperationWorkspaceViewModel::sourceNotRegularFileMessage(const std::string& itemID,
                                                                        const MainWorkspaceViewModel& workspace,
                                                                        const std::string& fallback) {
    return sourceItemMessage(itemID, workspace, fallback, "不是可安全重命名的普通文件（检测类型：");
}

std::string AppOperationWorkspaceViewModel::sourceIdentityUnverifiableMessage(const std::string& itemID,
                                                                              const MainWorkspaceViewModel& workspace,
                                                                              const std::string& fallback) {
    return sourceItemMessage(itemID, workspace, fallback, "无法安全验证文件身份（检测类型：");
}

// Works on an exception already in hand, by dynamic_cast. A document or runtime error that does
// not match the special cases falls through to the general check at the end.
std::optional<WorkspaceDestinationIssue>
AppOperationWorkspaceViewModel::extractionDestinationIssue(const std::exception& error) {
    using DocumentCase = Infrastructure::DocumentAdapterErrorV1::Case;
    if (const auto* document = dynamic_cast<const Infrastructure::DocumentAdapterErrorV1*>(&error)) {
        if (document->kind == DocumentCase::invalidTargetGrantID || document->kind == DocumentCase::unauthorizedTarget ||
            document->kind == DocumentCase::outputNotJournalOwned) {
            return WorkspaceDestinationIssue::cannotCreate;
        }
    }
    if (const auto* runtime = dynamic_cast<const AppOperationRuntimeErrorV1*>(&error)) {
        const std::string* reason = runtime->text();
        if (runtime->kind == AppOperationRuntimeErrorV1::Case::previewStateChanged && reason &&
            reason->find("processing-destination") != std::string::npos) {
            return WorkspaceDestinationIssue::cannotCreate;
        }
    }
    return WorkspaceDestinationCapability::issue(error);
}

// Accepts a null error, which means no issue, and so tests for it before rethrowing. The overload
// above is called within the handler, while the exception is alive.
std::optional<WorkspaceDestinationIssue>
AppOperationWorkspaceViewModel::extractionDestinationIssue(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return extractionDestinationIssue(thrown);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace LQBatchRename
