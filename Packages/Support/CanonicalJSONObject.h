#pragma once

#include "Packages/Support/JSONValue.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

// What appendCanonicalJSON writes for the object made of `members` and the string members
// `addedStrings` (none of whose names is in `members`), without making that object: a record with
// a few fixed members beside a map of others is written as it stands.
void appendCanonicalJSONObject(std::string& out, const JSONObject& members,
                               std::initializer_list<std::pair<std::string_view, std::string_view>> addedStrings);

// The same for an object whose members are all strings, given as (name, text) in name order.
void appendCanonicalJSONStringObject(std::string& out, std::span<const std::pair<std::string_view, std::string_view>> members,
                                     std::initializer_list<std::pair<std::string_view, std::string_view>> addedStrings);

} // namespace BatchRenameCore
