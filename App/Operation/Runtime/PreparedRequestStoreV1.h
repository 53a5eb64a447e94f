#pragma once

#include "Packages/Support/UUID.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

namespace LQBatchRename {

// The hand-over of one operation family between its planner, its execution adapter and its undo:
// for every sealed preview, the prepared items by plan item identifier and what the whole request
// shares (`RequestState`, e.g. the rename pipeline). In memory only; a request's entry goes only
// when the runtime forgets the request (remove). Every operation is one step under the store's
// lock and copies values out, so a reader sees either none or all of a preview's items together
// with its state; what a replaced or removed entry held is released outside the lock.
template <class ItemMap, class RequestState = std::monostate>
class PreparedRequestStoreV1 {
public:
    using Item = typename ItemMap::mapped_type;

    PreparedRequestStoreV1() = default;
    PreparedRequestStoreV1(const PreparedRequestStoreV1&) = delete;
    PreparedRequestStoreV1& operator=(const PreparedRequestStoreV1&) = delete;

    // Sets the request's items and state, dropping whatever an earlier preview under the same
    // identifier stored.
    void replace(const BatchRenameCore::UUID& requestID, ItemMap items, RequestState state = {}) {
        Entry previous{std::move(items), std::move(state)};
        std::scoped_lock lock(m_mutex);
        auto [slot, fresh] = m_requests.try_emplace(requestID);
        std::swap(slot->second, previous);
    }

    // One prepared item; absent when the request or the item is unknown.
    template <class Key>
    std::optional<Item> item(const BatchRenameCore::UUID& requestID, const Key& itemID) const {
        std::scoped_lock lock(m_mutex);
        const auto request = m_requests.find(requestID);
        if (request == m_requests.end()) return std::nullopt;
        const auto found = request->second.items.find(itemID);
        if (found == request->second.items.end()) return std::nullopt;
        return found->second;
    }

    // A copy of all prepared items of one request (empty when the request is unknown).
    ItemMap items(const BatchRenameCore::UUID& requestID) const {
        std::scoped_lock lock(m_mutex);
        const auto request = m_requests.find(requestID);
        if (request == m_requests.end()) return {};
        return request->second.items;
    }

    // A copy of the request's state; absent when the request is unknown.
    std::optional<RequestState> state(const BatchRenameCore::UUID& requestID) const {
        std::scoped_lock lock(m_mutex);
        const auto request = m_requests.find(requestID);
        if (request == m_requests.end()) return std::nullopt;
        return request->second.state;
    }

    // Applies `change` to the item under the lock and answers whether the item existed.
    template <class Key, class Change>
    bool update(const BatchRenameCore::UUID& requestID, const Key& itemID, Change&& change) {
        std::scoped_lock lock(m_mutex);
        const auto request = m_requests.find(requestID);
        if (request == m_requests.end()) return false;
        const auto found = request->second.items.find(itemID);
        if (found == request->second.items.end()) return false;
        change(found->second);
        return true;
    }

    // `read(items, state)` of the request's entry, called under the lock; `unknown` for an unknown
    // request.
    template <class Read, class Result>
    Result read(const BatchRenameCore::UUID& requestID, Result unknown, Read&& read) const {
        std::scoped_lock lock(m_mutex);
        const auto request = m_requests.find(requestID);
        if (request == m_requests.end()) return unknown;
        return read(request->second.items, request->second.state);
    }

    // Forgets the request; nothing for an unknown one.
    void remove(const BatchRenameCore::UUID& requestID) {
        typename decltype(m_requests)::node_type removed;
        std::scoped_lock lock(m_mutex);
        removed = m_requests.extract(requestID);
    }

    // How many requests have prepared items.
    std::size_t requestCount() const {
        std::scoped_lock lock(m_mutex);
        return m_requests.size();
    }

private:
    struct Entry {
        ItemMap items;
        RequestState state;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<BatchRenameCore::UUID, Entry> m_requests;
};

} // namespace LQBatchRename
