// Bookmark data as stored in grants and hand-overs: resolving it either answers a location or
// refuses the data with the bookmark error. Then the writer's side: a bookmark made for a file or
// folder the input names in a private scratch folder resolves to that very path, fresh.

#include "FuzzRoundTripEntry.h"
#include "FuzzSupport.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"

using namespace LQBatchRename::Infrastructure;

namespace {

const LQFuzz::ScratchFolder& folder() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const LinuxFileBookmarks bookmarks;
    const std::string_view bytes = LQFuzz::bytesOf(data, size);
    for (const auto option : {BookmarkResolutionOption::withoutUI, BookmarkResolutionOption::withoutUIWithSecurityScope}) {
        LQFuzz::Expecting<FileBookmarkError>::run([&] {
            const BookmarkResolution resolution = bookmarks.resolveBookmarkData(bytes, option);
            LQFuzz::require(!resolution.url.empty() && resolution.url.front() == '/',
                            "a bookmark resolved to a relative path");
        });
    }

    if (size == 0) return 0;
    const std::string path = LQFuzz::makeScratchEntry(folder(), bytes.substr(1), (data[0] & 1) != 0);
    const struct {
        BookmarkCreationOption creation;
        BookmarkResolutionOption resolution;
    } kOptions[] = {{BookmarkCreationOption::none, BookmarkResolutionOption::withoutUI},
                    {BookmarkCreationOption::securityScope, BookmarkResolutionOption::withoutUIWithSecurityScope}};
    for (const auto& option : kOptions) {
        std::string written;
        LQFuzz::Expecting<FileBookmarkError>::run([&] { written = bookmarks.bookmarkData(path, option.creation); });
        if (written.empty()) continue;
        const BookmarkResolution resolved = bookmarks.resolveBookmarkData(written, option.resolution);
        LQFuzz::require(resolved.url == path, "a bookmark resolved to another path than it was made for");
        LQFuzz::require(!resolved.isStale, "a bookmark of an unchanged entry resolved stale");
    }
    return 0;
}
