#pragma once

#include "Packages/Support/JSONValue.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

// What appendCanonicalJSON writes for the object made of `members` and the string members
// `addedStrings` (none of whose names is in `members`), without making that object: a record with
// a few fixed members beside a map of others is written as it stands.
void appendCanonicalJSONObject(std::string& out, const JSONObject& members,
                               std::initializer_list<std::pair<std::string_view, std::string_view>> addedStrings);

} // namespace BatchRenameCore
