#include "Infrastructure/Entrypoints/Services/FinderServiceProviderV1.h"

#include "Infrastructure/Entrypoints/LocalFileURI.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/UnicodeText.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace LQBatchRename {

namespace {

// An absolute path in its standardized form; a folder given in directory form keeps its "/".
std::optional<std::string> standardizedAbsolutePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (path.find('\0') != std::string::npos) return std::nullopt;
    if (!BatchRenameCore::UnicodeText::isValidUTF8(path)) return std::nullopt;
    std::string result = Infrastructure::ProcessingPaths::standardized(path);
    if (path.back() == '/' && result != "/") result += '/';
    return result;
}

std::vector<std::string> localPathsOfURIList(std::string_view list) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view line = list.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') {
            if (auto path = localFilePathFromURI(line)) {
                if (auto standardized = standardizedAbsolutePath(*path)) paths.push_back(std::move(*standardized));
            }
        }
        start = end + 1;
    }
    return paths;
}

FinderServiceResultV1 resultOf(const FinderServiceSelectionOutcomeV1& outcome) {
    if (const auto* acknowledgement = std::get_if<EntrypointTransportAcknowledgementV1>(&outcome)) {
        return *acknowledgement;
    }
    try {
        const auto& error = std::get<std::exception_ptr>(outcome);
        if (error) std::rethrow_exception(error);
    } catch (const EntrypointTransportErrorV1& transportError) {
        return transportError;
    } catch (...) {
    }
    return EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::targetAbsent);
}

} // namespace

FinderServiceProviderV1::FinderServiceProviderV1(std::shared_ptr<FinderServiceSelectionHandlingV1> handler,
                                                 std::shared_ptr<FinderServiceResultReportingV1> reporter,
                                                 MainExecutor& mainExecutor)
    : m_handler(std::move(handler)), m_reporter(std::move(reporter)), m_mainExecutor(mainExecutor) {
    if (!m_handler || !m_reporter) {
        std::fputs("FinderServiceProviderV1 needs a handler and a reporter\n", stderr);
        std::abort();
    }
}

std::optional<std::vector<std::string>> FinderServiceProviderV1::readOrderedURLs(
    const FinderServicePasteboardV1& pasteboard) {
    if (auto list = pasteboard.uriList()) {
        auto paths = localPathsOfURIList(*list);
        if (!paths.empty()) return paths;
    }
    if (auto filenames = pasteboard.filenames()) {
        std::vector<std::string> paths;
        for (const auto& name : *filenames) {
            if (auto standardized = standardizedAbsolutePath(name)) paths.push_back(std::move(*standardized));
        }
        if (!paths.empty()) return paths;
    }
    return std::nullopt;
}

void FinderServiceProviderV1::openInBatchRename(const FinderServicePasteboardV1& pasteboard, const std::string&,
                                                std::string* error) {
    auto paths = readOrderedURLs(pasteboard);
    auto reporter = m_reporter;
    MainExecutor* mainExecutor = &m_mainExecutor;
    if (!paths) {
        if (error != nullptr) *error = std::string(noUsableSelectionMessage);
        mainExecutor->post([reporter] {
            reporter->report(EntrypointTransportErrorV1(EntrypointTransportErrorV1::Case::invalidFinderSelection));
        });
        return;
    }
    auto handler = m_handler;
    mainExecutor->post([handler, reporter, mainExecutor, paths = std::move(*paths)]() mutable {
        // One report per selection, on the main executor, whichever thread the handler ends on
        // and even when it breaks its contract (throws instead of completing, or completes twice).
        auto reported = std::make_shared<std::atomic<bool>>(false);
        auto finish = [reporter, mainExecutor, reported](const FinderServiceSelectionOutcomeV1& outcome) {
            if (reported->exchange(true)) return;
            mainExecutor->post([reporter, result = resultOf(outcome)] { reporter->report(result); });
        };
        try {
            handler->forwardOrderedSelection(std::move(paths), finish);
        } catch (...) {
            finish(std::current_exception());
        }
    });
}

} // namespace LQBatchRename
