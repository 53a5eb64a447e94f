#include "Infrastructure/Entrypoints/FinderServiceProviderV1.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/OperationContracts/UnicodeText.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace LQBatchRename {

namespace {

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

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

std::optional<std::string> localFilePathFromURI(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || !equalsIgnoringASCIICase(uri.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(scheme.size());
    const std::size_t pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, pathStart);
    if (!host.empty() && !equalsIgnoringASCIICase(host, "localhost")) return std::nullopt;
    const std::string_view encoded = rest.substr(pathStart);

    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '?' || c == '#' || isControl(static_cast<unsigned char>(c))) return std::nullopt;
        if (c != '%') {
            path += c;
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int high = hexValue(encoded[i + 1]);
        const int low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (byte == 0) return std::nullopt;
        path += static_cast<char>(byte);
        i += 2;
    }
    if (!BatchRenameCore::UnicodeText::isValidUTF8(path)) return std::nullopt;
    return path;
}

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
