#pragma once

#include <string>

namespace Utility {

// The one rule on proxies for this machine's own addresses, for every HTTP client of the program
// (the client service's transport and the update downloads): an address whose host is this machine's
// loopback (localhost and names below it, 127.0.0.0/8, [::1], [::ffff:127.x.y.z]) is always fetched
// directly, never through the user's proxy settings; any other address uses them.
bool isLoopbackAddress(const std::string& url);
bool isLoopbackHostName(std::string host);

} // namespace Utility
