#pragma once

#include "Infrastructure/Entrypoints/FinderServiceV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// The object behind the Services entry "openInBatchRename": reads the offered selection and
// hands it to the handler, then reports the outcome. Both ports are required; constructing it
// without one stops the process. The main executor must outlive every call's work.
class FinderServiceProviderV1 {
public:
    // Left in the error out-parameter when nothing usable was offered.
    static constexpr std::string_view noUsableSelectionMessage = "未找到可处理的文件或文件夹";

    FinderServiceProviderV1(std::shared_ptr<FinderServiceSelectionHandlingV1> handler,
                            std::shared_ptr<FinderServiceResultReportingV1> reporter, MainExecutor& mainExecutor);

    // Called on the main executor. With a usable selection, posts one task that hands it to the
    // handler; its outcome is reported on the main executor (an error other than the transport's
    // own becomes targetAbsent) and never thrown back here. Without one, sets `*error` (when
    // given) and posts one invalidFinderSelection report; the handler is not called. `userData`
    // is ignored. Returns before any of that work runs.
    void openInBatchRename(const FinderServicePasteboardV1& pasteboard, const std::string& userData,
                           std::string* error);

private:
    // Local file paths in the pasteboard's order, standardized, duplicates kept: the URI list's
    // local file URLs when it holds any, else the legacy list's absolute paths; nullopt when
    // neither yields one.
    static std::optional<std::vector<std::string>> readOrderedURLs(const FinderServicePasteboardV1& pasteboard);

    std::shared_ptr<FinderServiceSelectionHandlingV1> m_handler;
    std::shared_ptr<FinderServiceResultReportingV1> m_reporter;
    MainExecutor& m_mainExecutor;
};

} // namespace LQBatchRename
