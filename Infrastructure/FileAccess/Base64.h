#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648, with "=" padding), the form in which saved state keeps bytes.
namespace LQBatchRename::Infrastructure::Base64 {

std::string encode(std::string_view bytes);
// Nothing for text that is not canonical padded base64 (wrong length, stray characters,
// non-zero pad bits).
std::optional<std::string> decode(std::string_view text);

} // namespace LQBatchRename::Infrastructure::Base64
