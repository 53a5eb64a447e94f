// The update engine's reading of the appcast feed (RSS with "brisco:" attributes): one item is
// read, or the feed is refused with the engine's error.

#include "FuzzSupport.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateEngine.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateEngineError.h"

using namespace Utility;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LQFuzz::Expecting<BriscoUpdateEngineError>::run([&] {
        const BriscoFeedItem item = BriscoUpdateEngine::parseFeed(LQFuzz::bytesOf(data, size));
        LQFuzz::require(!item.downloadURL.empty() && !item.edSignature.empty(),
                        "a feed item was read without its address or signature");
    });
    return 0;
}
