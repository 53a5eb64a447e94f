#pragma once

#include <string>
#include <string_view>

namespace BatchRenameCore {

// Converts Chinese text for the rule pipeline: to toneless pinyin and between simplified and
// traditional script. Every call is synchronous, cannot fail and may run on any thread.
// Text is UTF-8; characters a conversion does not know pass through unchanged.
class ChineseConverting {
public:
    virtual ~ChineseConverting() = default;

    // The version of the conversion data; results are stable for one version.
    virtual std::string dataVersion() const = 0;
    virtual std::string pinyin(std::string_view text) const = 0;
    virtual std::string traditional(std::string_view text) const = 0;
    virtual std::string simplified(std::string_view text) const = 0;
};

} // namespace BatchRenameCore
