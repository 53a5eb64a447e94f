#pragma once

#include <string_view>

namespace Utility {

// A reverse-DNS identifier ("com.example.app", also an app group's): the pieces between dots
// (empty ones dropped) are at least two, each an ASCII letter or digit followed by letters,
// digits and hyphens. The text is taken as it is, untrimmed.
bool isReverseDNSIdentifier(std::string_view text);

} // namespace Utility
