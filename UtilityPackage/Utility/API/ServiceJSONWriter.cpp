#include "UtilityPackage/Utility/API/ServiceJSONWriter.h"

#include "Packages/Support/CanonicalJSON.h"

namespace Utility {

std::string writeServiceJSON(const BatchRenameCore::JSONValue& value, const JSONWritingOptions& options) {
    // The canonical writer already sorts members, writes no white space and leaves "/" alone.
    // Outside strings the JSON text holds no "/", so escaping every one escapes those in strings.
    std::string canonical = BatchRenameCore::encodeCanonicalJSON(value);
    if (options.withoutEscapingSlashes) return canonical;
    std::string out;
    out.reserve(canonical.size());
    for (const char c : canonical) {
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace Utility
