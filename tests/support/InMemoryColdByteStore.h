#pragma once

#include "Packages/Support/ColdBytes.h"

#include <atomic>
#include <chrono>
#include <new>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace LQBatchRename::TestSupport {

// Keeps bytes in memory and counts what it is asked (and which reads one thread made).
// `refuseToKeep` makes `keep` answer null, as a full disk does; `failReads` makes every read of
// bytes kept before or after throw, as a damaged file does, and `readsRunOutOfMemory` as an
// allocation that finds no memory does; while `holdReads` is set, reads wait before they begin.
class InMemoryColdByteStore final : public BatchRenameCore::ColdByteStore {
public:
    std::atomic<bool> refuseToKeep = false;
    std::atomic<bool> failReads = false;
    std::atomic<bool> readsRunOutOfMemory = false;
    std::atomic<bool> holdReads = false;
    std::atomic<int> kept = 0;  // calls of keep that kept
    std::atomic<int> reads = 0; // reads of any kept bytes
    std::atomic<std::size_t> keptBytes = 0;
    // Reads made on `watchedThread` (set before any thread reads).
    std::thread::id watchedThread{};
    std::atomic<int> readsOnWatchedThread = 0;

    std::shared_ptr<const BatchRenameCore::ColdBytes> keep(std::string_view bytes) noexcept override {
        if (refuseToKeep) return nullptr;
        ++kept;
        keptBytes += bytes.size();
        return std::make_shared<const Bytes>(*this, std::string(bytes));
    }

private:
    class Bytes final : public BatchRenameCore::ColdBytes {
    public:
        Bytes(InMemoryColdByteStore& store, std::string bytes) : m_store(store), m_bytes(std::move(bytes)) {}
        std::size_t size() const noexcept override { return m_bytes.size(); }
        std::string read() const override {
            while (m_store.holdReads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++m_store.reads;
            if (std::this_thread::get_id() == m_store.watchedThread) ++m_store.readsOnWatchedThread;
            if (m_store.failReads) throw BatchRenameCore::ColdBytesUnreadable("kept bytes could not be read back");
            if (m_store.readsRunOutOfMemory) throw std::bad_alloc();
            return m_bytes;
        }

    private:
        InMemoryColdByteStore& m_store;
        std::string m_bytes;
    };
};

} // namespace LQBatchRename::TestSupport
