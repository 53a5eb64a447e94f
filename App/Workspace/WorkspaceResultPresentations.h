#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename {

enum class WorkspaceCreationResultKind : std::uint8_t { success, failure };
enum class WorkspaceExtractionResultKind : std::uint8_t { success, partial, failure };

inline constexpr std::array kWorkspaceCreationResultKindRaw{
    std::pair{WorkspaceCreationResultKind::success, std::string_view{"success"}},
    std::pair{WorkspaceCreationResultKind::failure, std::string_view{"failure"}},
};
inline constexpr std::array kWorkspaceExtractionResultKindRaw{
    std::pair{WorkspaceExtractionResultKind::success, std::string_view{"success"}},
    std::pair{WorkspaceExtractionResultKind::partial, std::string_view{"partial"}},
    std::pair{WorkspaceExtractionResultKind::failure, std::string_view{"failure"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceCreationResultKind> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceCreationResultKindRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceExtractionResultKind> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceExtractionResultKindRaw;
};

namespace LQBatchRename {

// What came of a creation batch or an extraction, as the result views show it. The constructor
// trims the folder and the reason (white space and line breaks at both ends; nothing left gives
// none) and stores a negative count as 0.
template <class Kind>
class WorkspaceResultPresentation {
public:
    WorkspaceResultPresentation(Kind kind, const std::optional<std::string>& outputDirectoryPath, std::int64_t successCount,
                                std::int64_t failureCount, std::int64_t notStartedCount,
                                const std::optional<std::string>& failureReason);

    Kind kind() const { return m_kind; }
    const std::optional<std::string>& outputDirectoryPath() const { return m_outputDirectoryPath; }
    std::int64_t successCount() const { return m_successCount; }
    std::int64_t failureCount() const { return m_failureCount; }
    std::int64_t notStartedCount() const { return m_notStartedCount; }
    const std::optional<std::string>& failureReason() const { return m_failureReason; }

    // kind:folder:successes:failures:notStarted:reason, absent texts empty.
    std::string id() const;
    // The folder as a directory path (ending in "/"); none when there is no folder.
    std::optional<std::string> outputDirectoryURL() const;

    friend bool operator==(const WorkspaceResultPresentation&, const WorkspaceResultPresentation&) = default;

protected:
    Kind m_kind;
    std::optional<std::string> m_outputDirectoryPath;
    std::int64_t m_successCount;
    std::int64_t m_failureCount;
    std::int64_t m_notStartedCount;
    std::optional<std::string> m_failureReason;
};

extern template class WorkspaceResultPresentation<WorkspaceCreationResultKind>;
extern template class WorkspaceResultPresentation<WorkspaceExtractionResultKind>;

class WorkspaceCreationResultPresentation : public WorkspaceResultPresentation<WorkspaceCreationResultKind> {
public:
    using Kind = WorkspaceCreationResultKind;
    using WorkspaceResultPresentation::WorkspaceResultPresentation;

    // None when nothing was attempted (succeeded and failed both 0 or less). A success when at
    // least one item succeeded; otherwise a failure, which never names a folder.
    static std::optional<WorkspaceCreationResultPresentation> terminal(std::int64_t succeeded, std::int64_t failed,
                                                                       std::int64_t notStarted,
                                                                       const std::optional<std::string>& outputDirectoryPath,
                                                                       const std::optional<std::string>& failureReason);

    // For a success with failed or unstarted items: "成功n个", then "失败n个（reason）" and
    // "未开始n个（reason）" where their counts are not 0, joined by "，". None otherwise.
    std::optional<std::string> mixedResultSummary() const;
};

class WorkspaceExtractionResultPresentation : public WorkspaceResultPresentation<WorkspaceExtractionResultKind> {
public:
    using Kind = WorkspaceExtractionResultKind;
    using WorkspaceResultPresentation::WorkspaceResultPresentation;
};

// The small notice of an extraction that names only the folder the document went to.
class WorkspaceExtractionSuccessPresentation {
public:
    // None when the trimmed path is empty.
    static std::optional<WorkspaceExtractionSuccessPresentation> make(std::string_view outputDirectoryPath);

    const std::string& outputDirectoryPath() const { return m_outputDirectoryPath; }
    const std::string& id() const { return m_outputDirectoryPath; }
    std::string outputDirectoryURL() const;

    friend bool operator==(const WorkspaceExtractionSuccessPresentation&, const WorkspaceExtractionSuccessPresentation&) = default;

private:
    explicit WorkspaceExtractionSuccessPresentation(std::string path) : m_outputDirectoryPath(std::move(path)) {}
    std::string m_outputDirectoryPath;
};

} // namespace LQBatchRename
