#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace BatchRenameCore {

// Where the "(n)" search for a free name resumes. A search tries the variants n = 1, 2, … of one
// name in one folder and takes the first free one; the variants it passed over were taken, and the
// one it took is taken now. As long as none of them is freed, the next search for the same name
// in the same folder gives the same answer when it starts where the last one stopped, so N
// requests for one name cost O(N) probes instead of O(N²). The key names everything the
// candidates depend on (folder, name, kind, length limit); a caller that can free a variant
// resumes at or below it. Not thread-safe.
class ConflictOrdinalResume {
public:
    // The first ordinal worth trying for `key`: 1 when nothing was recorded.
    std::int64_t first(const std::string& key) const {
        const auto found = m_first.find(key);
        return found == m_first.end() ? 1 : found->second;
    }
    // Every variant of `key` below `ordinal` is taken.
    void resumeAt(std::string key, std::int64_t ordinal) { m_first.insert_or_assign(std::move(key), ordinal); }

    std::size_t size() const { return m_first.size(); }

private:
    std::unordered_map<std::string, std::int64_t> m_first;
};

} // namespace BatchRenameCore
