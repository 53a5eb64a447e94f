/*
 * Keeps a list of ids as one joined string plus the end offset of each id, so id i runs from the
 * end of id i-1 (or 0) to its own end. Inserting and erasing change the text and then shift the
 * later offsets by the same number of bytes; text and offsets must change together, or later ids
 * read the wrong slice. Replacing the whole list goes through the insert path.
 */
#include "App/Views/Workspace/WorkspaceTableRowIDs.h"

#include <algorithm>

namespace LQBatchRename {

// A position past the end appends. With "ab" and "cde" held (ends 2 and 5), inserting "x" at 1
// gives "abxcde" and ends 2, 3, 6. The ids must not view this list's own text, since growing the
// buffer can move it before they are read.
void WorkspaceTableRowIDs::insert(std::size_t first, const std::vector<std::string_view>& ids) {
    first = std::min(first, size());
    std::size_t added = 0;
    for (const auto id : ids) added += id.size();
    if (first == size()) {
        // At the end: straight into the buffer, which grows by half its size at least.
        if (m_text.capacity() < m_text.size() + added) m_text.reserve(std::max(m_text.size() + added, m_text.size() * 3 / 2));
        if (m_ends.capacity() < m_ends.size() + ids.size()) {
            m_ends.reserve(std::max(m_ends.size() + ids.size(), m_ends.size() * 3 / 2));
        }
        for (const auto id : ids) {
            m_text.append(id);
            m_ends.push_back(m_text.size());
        }
        return;
    }
    const std::size_t offset = first == 0 ? 0 : m_ends[first - 1];
    std::string joined;
    joined.reserve(added);
    std::vector<std::size_t> ends;
    ends.reserve(ids.size());
    for (const auto id : ids) {
        joined.append(id);
        ends.push_back(offset + joined.size());
    }
    m_text.insert(offset, joined);
    // The new ends are not in the vector yet, so this loop moves exactly the old ids behind the
    // insertion point.
    for (std::size_t i = first; i < m_ends.size(); ++i) m_ends[i] += added;
    m_ends.insert(m_ends.begin() + static_cast<std::ptrdiff_t>(first), ends.begin(), ends.end());
}

void WorkspaceTableRowIDs::reserveMore(std::size_t count, std::size_t bytes) {
    m_text.reserve(m_text.size() + bytes);
    m_ends.reserve(m_ends.size() + count);
}

// From "abxcde" with ends 2, 3, 6, erasing one id at 1 removes one byte at offset 2 and leaves
// ends 2 and 5.
void WorkspaceTableRowIDs::erase(std::size_t first, std::size_t count) {
    if (first >= size() || count == 0) return;
    const std::size_t last = std::min(size(), first + count);
    const std::size_t begin = first == 0 ? 0 : m_ends[first - 1];
    const std::size_t removed = m_ends[last - 1] - begin;
    m_text.erase(begin, removed);
    m_ends.erase(m_ends.begin() + static_cast<std::ptrdiff_t>(first), m_ends.begin() + static_cast<std::ptrdiff_t>(last));
    for (std::size_t i = first; i < m_ends.size(); ++i) m_ends[i] -= removed;
    if (m_ends.empty()) {
        // An emptied list gives its memory back.
        m_text = {};
        m_ends = {};
    }
}

void WorkspaceTableRowIDs::assign(const std::vector<std::string_view>& ids) {
    // Clearing keeps the capacity, so a refill can reuse the buffers; only an empty replacement
    // releases them.
    m_text.clear();
    m_ends.clear();
    if (ids.empty()) {
        m_text = {};
        m_ends = {};
        return;
    }
    insert(0, ids);
}

// A linear scan that compares lengths first, so the text is compared only for ids of equal length.
// With duplicates the first position is returned.
std::size_t WorkspaceTableRowIDs::find(std::string_view id) const {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < m_ends.size(); ++i) {
        if (m_ends[i] - begin == id.size() && std::string_view(m_text).substr(begin, id.size()) == id) return i;
        begin = m_ends[i];
    }
    return npos;
}

std::vector<std::string_view> WorkspaceTableRowIDs::views() const {
    std::vector<std::string_view> all;
    all.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) all.push_back((*this)[i]);
    return all;
}

} // namespace LQBatchRename
