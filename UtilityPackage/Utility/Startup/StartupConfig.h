#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The launch facts kept across restarts in "config.json". The default record has every field at
// its default.
struct StartupConfig {
    std::string fsi = "2";              // "fsi": "1" after a successful product request, else "2"
    std::string userId;                 // "user_id"
    std::int64_t lastTipUpdateTime = 0; // "last_tip_update_time": seconds since 1970, never negative
    std::string packageName;            // "packagename"

    // Lenient reading: nothing when the bytes are not JSON or the top level is not an object;
    // otherwise every field takes the value its key allows and its default for anything else.
    // - "fsi": "1" for the string "1" or the number 1, else "2";
    // - "user_id": a string as it is, an integer as decimal text; else "reserved2" read the same
    //   way; else empty;
    // - "last_tip_update_time": an integer, or a string of base-10 digits with an optional sign
    //   (nothing else, no white space); negative, unparsable or out of range reads as 0;
    // - "packagename": a string, else empty.
    // JSON null counts as absent; other keys are ignored.
    static std::optional<StartupConfig> decode(std::string_view bytes);

    // One compact JSON object with exactly the four keys: "fsi", "user_id" and "packagename" as
    // strings, "last_tip_update_time" as an integer. Throws BatchRenameCore::EncodingError for text
    // that is not UTF-8.
    std::string encoded() const;

    friend bool operator==(const StartupConfig&, const StartupConfig&) = default;
};

} // namespace Utility
