#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// The row ids a table shows, in order, kept in one buffer: listing 100,000 rows copies their ids
// in one go instead of making a string for each.
class WorkspaceTableRowIDs {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    std::string_view operator[](std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_text).substr(begin, m_ends[index] - begin);
    }

    // The ids of `count` items at `first`: `idAt(i)` gives the id of the i-th of them.
    template <typename IDAt>
    void insert(std::size_t first, std::size_t count, IDAt&& idAt) {
        std::vector<std::string_view> ids;
        ids.reserve(count);
        for (std::size_t i = 0; i < count; ++i) ids.emplace_back(idAt(i));
        insert(first, ids);
    }
    void insert(std::size_t first, const std::vector<std::string_view>& ids);
    // Makes room for `count` more ids of `bytes` in all, so that appending them a slice at a time
    // never moves the ones held.
    void reserveMore(std::size_t count, std::size_t bytes);
    // The length of all ids together.
    std::size_t bytes() const { return m_text.size(); }
    void erase(std::size_t first, std::size_t count);
    void assign(const std::vector<std::string_view>& ids);
    // The position of `id`, or npos.
    std::size_t find(std::string_view id) const;
    // Views of every id, valid until the list changes.
    std::vector<std::string_view> views() const;

private:
    std::string m_text;
    std::vector<std::size_t> m_ends; // where each id ends in `m_text`
};

} // namespace LQBatchRename
