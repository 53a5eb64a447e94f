// The update engine's reading of the appcast feed (RSS with "brisco:" attributes): one item is
// read, or the feed is refused with the engine's error.

#include "FuzzSupport.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateEngine.h"
#include "UtilityPackage/UtilityDirectDistribution/BriscoUpdateEngineError.h"

using namespace Utility;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The item's values are judged later (metadata validation, signature check); the reading itself
    // only has to end in an item or the engine's error.
    LQFuzz::Expecting<BriscoUpdateEngineError>::run([&] { BriscoUpdateEngine::parseFeed(LQFuzz::bytesOf(data, size)); });
    return 0;
}
