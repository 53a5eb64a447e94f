// The update engine's reading of the appcast feed (RSS with "brisco:" attributes): one item is
// read, or the feed is refused with the engine's error. An item that reads is written again by
// the loopback server's feed writer, and the engine reads back the same item from what it wrote.

#include "FuzzSupport.h"
#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Updater/BriscoAppcastItem.h"
#include "UtilityPackage/Updater/BriscoUpdateEngine.h"
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"

#include <limits>
#include <optional>

using namespace Utility;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The item's values are judged later (metadata validation, signature check); the reading itself
    // only has to end in an item or the engine's error.
    std::optional<BriscoFeedItem> read;
    LQFuzz::Expecting<BriscoUpdateEngineError>::run([&] { read = BriscoUpdateEngine::parseFeed(LQFuzz::bytesOf(data, size)); });
    if (!read || read->contentLength > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;

    BriscoAppcastItem item;
    item.downloadURL = read->downloadURL;
    item.version = read->version;
    item.shortVersion = read->shortVersion;
    item.releaseNotes = read->releaseNotes;
    item.edSignature = read->edSignature;
    item.installationType = read->installationType;
    item.fileSize = static_cast<std::int64_t>(read->contentLength);
    item.minimumSystemVersion = read->minimumSystemVersion;

    // What the writer promises: the title names the short version, and a minimum system version is
    // written trimmed, or left out when blank.
    BriscoFeedItem expected = *read;
    expected.title = "Version " + read->shortVersion;
    if (expected.minimumSystemVersion) {
        const std::string trimmed(LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*expected.minimumSystemVersion));
        expected.minimumSystemVersion = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    }
    std::optional<BriscoFeedItem> again;
    LQFuzz::Expecting<BriscoUpdateEngineError>::run(
        [&] { again = BriscoUpdateEngine::parseFeed(LocalAppcastWriter::appcastXML(item, "LQBatchRename")); });
    LQFuzz::require(again.has_value(), "the engine refused the feed its own writer wrote");
    LQFuzz::require(*again == expected, "the feed the writer wrote reads back another item");
    return 0;
}
