#include "Packages/Support/PartsInOrder.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace BatchRenameCore {

namespace {

// From this many blocks on, the blocks are written on other threads.
constexpr std::size_t kPartsInOrderParallelBlocks = 4;
constexpr unsigned kPartsInOrderMostWriters = 8;

// The blocks on their way from the writers to the taker: a ring of slots, block i in slot
// i % slots.size(). A writer starts block i only once block i - slots.size() has been taken, so
// no more than slots.size() blocks are held at a time.
struct PartsInOrderRing {
    std::mutex mutex;
    std::condition_variable changed;
    struct Slot {
        std::string text;
        std::exception_ptr failure;
        bool ready = false;
    };
    std::vector<Slot> slots;
    std::size_t nextToWrite = 0;
    std::size_t taken = 0;
    bool stopped = false;
};

void writeSerially(std::size_t count, std::size_t partsPerBlock,
                   const std::function<void(std::size_t, std::size_t, std::string&)>& write,
                   const std::function<void(std::string_view)>& take) {
    std::string out;
    for (std::size_t first = 0; first < count; first += partsPerBlock) {
        out.clear();
        write(first, std::min(first + partsPerBlock, count), out);
        take(out);
    }
}

} // namespace

void writePartsInOrder(std::size_t count, std::size_t partsPerBlock,
                       const std::function<void(std::size_t, std::size_t, std::string&)>& write,
                       const std::function<void(std::string_view)>& take) {
    if (count == 0) return;
    partsPerBlock = std::max<std::size_t>(partsPerBlock, 1);
    const std::size_t blocks = (count + partsPerBlock - 1) / partsPerBlock;
    const unsigned writers = std::min(std::max(1U, std::thread::hardware_concurrency()), kPartsInOrderMostWriters);
    if (blocks < kPartsInOrderParallelBlocks || writers < 2) {
        writeSerially(count, partsPerBlock, write, take);
        return;
    }

    PartsInOrderRing ring;
    ring.slots.resize(2 * std::size_t{writers});
    const auto work = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(ring.mutex);
                ring.changed.wait(lock, [&] {
                    return ring.stopped || ring.nextToWrite >= blocks || ring.nextToWrite < ring.taken + ring.slots.size();
                });
                if (ring.stopped || ring.nextToWrite >= blocks) return;
                index = ring.nextToWrite++;
            }
            std::string text;
            std::exception_ptr failure;
            try {
                const std::size_t first = index * partsPerBlock;
                write(first, std::min(first + partsPerBlock, count), text);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::scoped_lock lock(ring.mutex);
                auto& slot = ring.slots[index % ring.slots.size()];
                slot.text = std::move(text);
                slot.failure = std::move(failure);
                slot.ready = true;
            }
            ring.changed.notify_all();
        }
    };

    std::vector<std::jthread> threads;
    // Stops the writers however the taking ends; declared after them, so that it acts before
    // they are joined.
    struct Stop {
        PartsInOrderRing& ring;
        ~Stop() {
            {
                std::scoped_lock lock(ring.mutex);
                ring.stopped = true;
            }
            ring.changed.notify_all();
        }
    } stop{ring};
    threads.reserve(writers);
    try {
        for (unsigned n = 0; n < writers; ++n) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those started do the writing.
    }
    if (threads.empty()) {
        writeSerially(count, partsPerBlock, write, take);
        return;
    }

    for (std::size_t index = 0; index < blocks; ++index) {
        std::string text;
        std::exception_ptr failure;
        {
            std::unique_lock lock(ring.mutex);
            auto& slot = ring.slots[index % ring.slots.size()];
            ring.changed.wait(lock, [&] { return slot.ready; });
            text = std::move(slot.text);
            failure = std::move(slot.failure);
            slot.text = std::string();
            slot.ready = false;
            ring.taken = index + 1;
        }
        ring.changed.notify_all();
        if (failure) std::rethrow_exception(failure);
        take(text);
    }
}

} // namespace BatchRenameCore
