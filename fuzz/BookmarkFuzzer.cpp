// Bookmark data as stored in grants and hand-overs: resolving it either answers a location or
// refuses the data with the bookmark error.

#include "FuzzSupport.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"

using namespace LQBatchRename::Infrastructure;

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
    return 0;
}
