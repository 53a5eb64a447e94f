// The JSON reader every stored document goes through, and the canonical writer behind it: any
// document the reader accepts is written canonically, and the canonical text reads back to the
// same value and writes to the same bytes.

#include "FuzzSupport.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

using namespace BatchRenameCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A tight depth limit too, so the refusal at the limit is reached with short inputs.
    for (const JSONReadLimits limits : {JSONReadLimits{}, JSONReadLimits{1u << 20, 8}}) {
        LQFuzz::Expecting<DecodingError>::run([&] {
            const JSONValue value = parseJSON(LQFuzz::bytesOf(data, size), limits);
            const std::string canonical = encodeCanonicalJSON(value);
            const JSONValue again = parseJSON(canonical, limits);
            LQFuzz::require(again == value, "the canonical text reads back to another value");
            LQFuzz::require(encodeCanonicalJSON(again) == canonical, "the canonical text is not stable");
        });
    }
    return 0;
}
