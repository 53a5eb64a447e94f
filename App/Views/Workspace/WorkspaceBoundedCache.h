#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>

namespace LQBatchRename {

// A map that holds at most `countLimit` entries and `costLimit` units of cost, in two generations:
// a hit in the older generation moves the entry to the newer one, and when the newer one reaches
// half of a limit it becomes the older one and the previous older one is dropped. Recently used
// entries survive; the oldest go in bulk, without per-entry bookkeeping.
template <typename Key, typename Value, typename Hash>
class WorkspaceBoundedCache {
public:
    WorkspaceBoundedCache(std::size_t countLimit, std::size_t costLimit)
        : m_countLimit(countLimit), m_costLimit(costLimit) {}

    const Value* find(const Key& key) {
        if (auto found = m_newer.find(key); found != m_newer.end()) return &found->second.first;
        auto older = m_older.find(key);
        if (older == m_older.end()) return nullptr;
        auto entry = std::move(older->second);
        m_older.erase(older);
        return &insert(key, std::move(entry.first), entry.second);
    }

    const Value& insert(const Key& key, Value value, std::size_t cost = 1) {
        if (m_newer.size() + 1 > m_countLimit / 2 || m_newerCost + cost > m_costLimit / 2) {
            m_older = std::move(m_newer);
            m_newer = {};
            m_newerCost = 0;
        }
        m_newerCost += cost;
        return m_newer.insert_or_assign(key, std::pair{std::move(value), cost}).first->second.first;
    }

    std::size_t size() const { return m_newer.size() + m_older.size(); }

private:
    std::size_t m_countLimit;
    std::size_t m_costLimit;
    std::unordered_map<Key, std::pair<Value, std::size_t>, Hash> m_newer;
    std::unordered_map<Key, std::pair<Value, std::size_t>, Hash> m_older;
    std::size_t m_newerCost = 0;
};

// Folds `value`'s hash into `seed`.
inline void workspaceHashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

} // namespace LQBatchRename
