#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// The user patterns that reached the matcher's limit while one batch of rows was named (one
// preview or one plan). The rule pipeline does not run a pattern listed here again for a later row
// of the batch: it reports that row's stage timed out at once. A batch therefore costs at most one
// time-out per pattern however many rows it has, and a later row never gets a name that depends
// on whether the matcher happened to finish on it. One instance per batch, used by one thread.
class RulePatternTimeOuts {
public:
    bool contains(std::string_view pattern) const { return m_patterns.find(pattern) != m_patterns.end(); }
    void insert(std::string_view pattern) { m_patterns.emplace(pattern); }
    bool empty() const { return m_patterns.empty(); }

private:
    std::set<std::string, std::less<>> m_patterns;
};

} // namespace BatchRenameCore
