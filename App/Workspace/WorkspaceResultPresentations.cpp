/*
 * Turns the raw outcome of a creation or extraction into values a view can show. Counts and texts
 * are normalised once, by the shared constructor or by make, so the later methods only ask whether
 * a text is present. A creation batch enters through terminal, which chooses between success,
 * failure and no result at all; mixedResultSummary then words what a success left undone.
 */
#include "App/Workspace/WorkspaceResultPresentations.h"

#include "App/Workspace/WorkspaceText.h"

#include <algorithm>

namespace LQBatchRename {

namespace {

// Blank text becomes none, so a present folder or reason is never an empty string. The result is a
// copy because the trimmed view points into the argument.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view trimmed = WorkspaceText::trimmingWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Settles the final slash and nothing else: "/out" gives "/out/", while "/out/" and "/" come back
// unchanged.
std::string directoryURL(const std::string& path) { return path.ends_with('/') ? path : path + "/"; }

} // namespace

template <class Kind>
WorkspaceResultPresentation<Kind>::WorkspaceResultPresentation(Kind kind, const std::optional<std::string>& outputDirectoryPath,
                                                               std::int64_t successCount, std::int64_t failureCount,
                                                               std::int64_t notStartedCount,
                                                               const std::optional<std::string>& failureReason)
    : m_kind(kind),
      m_outputDirectoryPath(trimmedOrNone(outputDirectoryPath)),
      m_successCount(std::max<std::int64_t>(successCount, 0)),
      m_failureCount(std::max<std::int64_t>(failureCount, 0)),
      m_notStartedCount(std::max<std::int64_t>(notStartedCount, 0)),
      m_failureReason(trimmedOrNone(failureReason)) {}

template <class Kind>
std::string WorkspaceResultPresentation<Kind>::id() const {
    // For example "success:/out:3:1:0:" for three successes and one failure in /out without a
    // reason.
    std::string out(BatchRenameCore::rawValue(m_kind));
    out += ':';
    out += m_outputDirectoryPath.value_or("");
    out += ':' + std::to_string(m_successCount) + ':' + std::to_string(m_failureCount) + ':' +
           std::to_string(m_notStartedCount) + ':';
    out += m_failureReason.value_or("");
    return out;
}

template <class Kind>
std::optional<std::string> WorkspaceResultPresentation<Kind>::outputDirectoryURL() const {
    if (!m_outputDirectoryPath) return std::nullopt;
    return directoryURL(*m_outputDirectoryPath);
}

// The member bodies live in this file, so each kind needs its instantiation here to match the
// extern declaration in the header; without it, users of that kind fail to link.
template class WorkspaceResultPresentation<WorkspaceCreationResultKind>;
template class WorkspaceResultPresentation<WorkspaceExtractionResultKind>;

std::optional<WorkspaceCreationResultPresentation> WorkspaceCreationResultPresentation::terminal(
    std::int64_t succeeded, std::int64_t failed, std::int64_t notStarted, const std::optional<std::string>& outputDirectoryPath,
    const std::optional<std::string>& failureReason) {
    // A batch stopped before its first item gives none, however many items were left unstarted.
    if (succeeded <= 0 && failed <= 0) return std::nullopt;
    if (succeeded >= 1) {
        return WorkspaceCreationResultPresentation(Kind::success, outputDirectoryPath, succeeded, failed, notStarted,
                                                   failureReason);
    }
    // No item succeeded here, so a negative count passed in is replaced by 0 and the folder is
    // dropped.
    return WorkspaceCreationResultPresentation(Kind::failure, std::nullopt, 0, failed, notStarted, failureReason);
}

std::optional<std::string> WorkspaceCreationResultPresentation::mixedResultSummary() const {
    if (m_kind != Kind::success || (m_failureCount == 0 && m_notStartedCount == 0)) return std::nullopt;
    // The one reason is attached to both parts: counts 3, 1 and 2 with reason r read
    // "成功3个，失败1个（r），未开始2个（r）".
    const std::string reason = m_failureReason ? "（" + *m_failureReason + "）" : std::string();
    std::string out = "成功" + std::to_string(m_successCount) + "个";
    if (m_failureCount > 0) out += "，失败" + std::to_string(m_failureCount) + "个" + reason;
    if (m_notStartedCount > 0) out += "，未开始" + std::to_string(m_notStartedCount) + "个" + reason;
    return out;
}

std::optional<WorkspaceExtractionSuccessPresentation> WorkspaceExtractionSuccessPresentation::make(
    std::string_view outputDirectoryPath) {
    std::string_view trimmed = WorkspaceText::trimmingWhitespaceAndNewlines(outputDirectoryPath);
    if (trimmed.empty()) return std::nullopt;
    return WorkspaceExtractionSuccessPresentation(std::string(trimmed));
}

std::string WorkspaceExtractionSuccessPresentation::outputDirectoryURL() const { return directoryURL(m_outputDirectoryPath); }

} // namespace LQBatchRename
