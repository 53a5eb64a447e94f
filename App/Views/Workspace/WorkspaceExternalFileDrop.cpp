/*
 * Turns the URL list of a drag into local paths and hands them to the workbench's import part. An
 * offer is first classified from the selected feature, the busy state and its entries, and the
 * verdict alone decides whether a drop imports, reports or does nothing. An accepted drop is then
 * split by scheme, each file URL is decoded to a path, and what could not be used is counted for
 * the closing notice. URLs are judged by their text alone; the disk is not consulted here.
 */
#include "App/Views/Workspace/WorkspaceExternalFileDrop.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchCommands.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"

#include <algorithm>
#include <cctype>

namespace LQBatchRename {

namespace {

// Only `text` is folded to lower case, so `prefix` must be passed in lower case or it cannot
// match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // std::tolower is undefined for negative values, which a plain char holding a UTF-8 byte
        // can have; hence the cast.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; none for a broken escape or an escaped NUL.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') return std::nullopt;
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Both digits must exist: in "a%4" the escape starts at 1 and 1 + 2 reaches the size 3, so
        // it is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        // A decoded NUL would end the path early in any C call that takes it.
        if (decoded == '\0') return std::nullopt;
        out.push_back(decoded);
        i += 2;
    }
    return out;
}

std::string_view trimmedLine(std::string_view url) {
    // Entries of a URL list may arrive with their line end.
    while (!url.empty() && (url.back() == '\r' || url.back() == '\n')) url.remove_suffix(1);
    return url;
}

} // namespace

bool WorkspaceExternalFileDrop::declaresFileURL(std::string_view url) {
    return startsWithNoCase(trimmedLine(url), "file:");
}

std::optional<std::string> WorkspaceExternalFileDrop::loadFileURL(std::string_view url) {
    url = trimmedLine(url);
    if (!declaresFileURL(url)) return std::nullopt;
    // 5 is the length of "file:". The query check below runs before decoding, so a file name
    // holding an escaped "%3F" still loads.
    std::string_view rest = url.substr(5);
    // A query or fragment is no part of a file's path.
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        // The size test turns the prefix match into equality, so "localhost.lan" counts as a
        // remote host.
        if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    return percentDecoded(rest);
}

WorkspaceDropVerdict WorkspaceExternalFileDrop::classify(const WorkspaceDragOffer& offer, WorkspaceFeature feature,
                                                         bool isBusy) {
    // The order of the tests matters: folder creation stays silent even while busy, and a busy
    // workbench answers as busy even for a row drag or an offer without local files.
    if (feature == WorkspaceFeature::createFolders || offer.urls.empty()) return WorkspaceDropVerdict::refuseSilently;
    if (isBusy) return WorkspaceDropVerdict::refuseBusy;
    if (offer.carriesReorderRow) return WorkspaceDropVerdict::refuseCounted;
    // One loadable entry is enough to accept the whole offer; the others are counted as skipped
    // during the import.
    const bool anyLocal = std::any_of(offer.urls.begin(), offer.urls.end(),
                                      [](const std::string& url) { return loadFileURL(url).has_value(); });
    return anyLocal ? WorkspaceDropVerdict::accept : WorkspaceDropVerdict::refuseCounted;
}

WorkspaceDropVerdict WorkspaceExternalFileDrop::classify(const WorkspaceDragOffer& offer,
                                                         const WorkspaceWorkbenchState& workbench) {
    return classify(offer, workbench.selectedFeature(), workbench.isBusy());
}

bool WorkspaceExternalFileDrop::isTargeted(const WorkspaceWorkbenchState& workbench) {
    return workbench.selectedFeature() != WorkspaceFeature::createFolders && workbench.isDropTargeted();
}

void WorkspaceExternalFileDrop::setTargeted(const WorkspaceDropSite& site, bool value) {
    const bool stored = value && site.workbench.selectedFeature() != WorkspaceFeature::createFolders;
    // Hover events can repeat, so the command is sent only when the stored flag would change.
    if (site.workbench.isDropTargeted() != stored) site.commands.setIsDropTargeted(stored);
}

bool WorkspaceExternalFileDrop::receive(const WorkspaceDragOffer& offer, const WorkspaceDropSite& site) {
    // Clearing first takes the highlight away on every path below, refusals included.
    setTargeted(site, false);
    WorkspaceImportPart& imports = site.imports;
    switch (classify(offer, site.workbench)) {
    case WorkspaceDropVerdict::refuseSilently:
        return false;
    case WorkspaceDropVerdict::refuseCounted:
        imports.reportFilteredImport(static_cast<std::int64_t>(offer.urls.size()));
        return false;
    case WorkspaceDropVerdict::refuseBusy:
        imports.refuseDropWhileBusy();
        return false;
    case WorkspaceDropVerdict::accept:
        break;
    }
    std::vector<std::string> fileURLs;
    std::int64_t unsupported = 0;
    for (const auto& url : offer.urls) {
        // Sorted by scheme, not by whether it loads: a malformed file URL goes on to the import
        // and is counted there as unreadable, so no entry is counted twice.
        if (declaresFileURL(url)) {
            fileURLs.push_back(url);
        } else {
            ++unsupported;
        }
    }
    imports.beginExternalDrop(static_cast<std::int64_t>(fileURLs.size()));
    importDroppedItems(fileURLs, unsupported, imports);
    return true;
}

void WorkspaceExternalFileDrop::importDroppedItems(const std::vector<std::string>& fileURLs,
                                                   std::int64_t unsupportedCount, WorkspaceImportPart& imports) {
    const auto total = static_cast<std::int64_t>(fileURLs.size());
    std::vector<std::string> paths;
    paths.reserve(fileURLs.size());
    std::int64_t unreadable = 0;
    std::int64_t handled = 0;
    for (const auto& url : fileURLs) {
        if (auto path = loadFileURL(url)) {
            paths.push_back(std::move(*path));
        } else {
            ++unreadable;
        }
        // Entries that fail advance the progress too, so it ends at `total`.
        imports.updateExternalDropProgress(++handled, total);
    }
    // With five entries, two of them web links and one a broken file URL, two paths are added and
    // 1 + 2 = 3 are skipped.
    const std::int64_t skipped = unreadable + unsupportedCount;
    if (paths.empty()) {
        if (skipped > 0) imports.reportFilteredImport(skipped);
        imports.reportDropFailed(skipped > 0 ? "拖入失败：无法读取文件" : "没有可添加的文件");
        return;
    }
    // Counted before the move below empties `paths`.
    const auto added = static_cast<std::int64_t>(paths.size());
    // The counts are copied into the callback but `imports` is held by reference, so the import
    // part must live until the callback has run.
    imports.addDroppedURLsWithProgress(std::move(paths), [&imports, added, skipped] {
        if (skipped < 1) return;
        imports.reportFilteredImport(skipped);
        imports.reportDropFailed("已添加 " + std::to_string(added) + " 项，另有 " + std::to_string(skipped) +
                                 " 项无法识别或无法读取");
    });
}

} // namespace LQBatchRename
