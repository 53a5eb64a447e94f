#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// What a starting process hands to the running instance: a URL it was asked to open, or a plain
// request to come to the front. On the wire one strict JSON object:
// {"schema_version":1,"kind":"open-url","url":"..."} or {"schema_version":1,"kind":"activate"}.
struct LocalInstanceMessage {
    enum class Kind { openURL, activate };
    Kind kind = Kind::activate;
    std::string url; // open-url only; never empty there

    static LocalInstanceMessage openURL(std::string url) { return {Kind::openURL, std::move(url)}; }
    static LocalInstanceMessage activate() { return {Kind::activate, {}}; }

    std::string encode() const;
    // Unknown or missing members, another schema version, an unknown kind, an empty URL or a URL
    // with an activate request are refused: BatchRenameCore's DecodingError or ProtocolContractError.
    static LocalInstanceMessage decode(std::string_view bytes);

    friend bool operator==(const LocalInstanceMessage&, const LocalInstanceMessage&) = default;
};

inline constexpr std::array kLocalInstanceMessageKindRaw{
    std::pair{LocalInstanceMessage::Kind::openURL, std::string_view{"open-url"}},
    std::pair{LocalInstanceMessage::Kind::activate, std::string_view{"activate"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::LocalInstanceMessage::Kind> {
    static constexpr const auto& entries = LQBatchRename::kLocalInstanceMessageKindRaw;
};
