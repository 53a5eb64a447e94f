#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stop_token>

namespace LQBatchRename::Infrastructure {

// How much one workbook read may decode, whatever its parts hold. The archive bounds each part
// (SafeXLSXZIPArchive); these bound what the parts decode into, together: the sheets of the
// workbook part, the decoded cells of every worksheet, and the bytes of everything decoded and
// kept until the read returns (sheet list, relationships, shared strings, number formats, rows,
// cells and the texts they own). A text shared by several cells is counted once. The decoded
// bytes also hold the parser's working buffer while a part is read, and every list at its
// capacity, so they bound the read's peak memory beside the file itself.
//
// The parse work bounds the time a read may take, whatever the parts keep: every byte of XML read
// costs one unit and every element start, element end and piece of character data costs
// `eventWork` more, so whitespace, unknown elements and empty cells are paid for like any content.
// A workbook at the cell limit (4,000,000 cells in rows of a few, about 250 units a cell) reads
// within it; the densest markup (an empty element is 4 bytes and two events) stops after about
// 20 million elements, a few seconds of work.
struct XLSXDecodeLimits {
    static constexpr std::int64_t maximumSheetCount = 1'000;
    static constexpr std::int64_t maximumCellCount = 4'000'000;
    static constexpr std::int64_t maximumDecodedBytes = 536'870'912; // 512 MiB, twice the largest part
    static constexpr std::int64_t maximumParseWork = 1'610'612'736;  // 1.5 Gi units
    static constexpr std::int64_t eventWork = 32;

    std::int64_t sheetCount = maximumSheetCount;
    std::int64_t cellCount = maximumCellCount;
    std::int64_t decodedBytes = maximumDecodedBytes;
    std::int64_t parseWork = maximumParseWork;
};

// The running account of one workbook read against its limits. Each charge that would go past a
// limit fails with unsupportedFeature (inclusive limits: reaching one exactly is allowed). Every
// charge also looks at the read's stop token: once a stop is requested the next charge fails with
// cancelled, so a read ends within one parse event, one cell or one slice of a part (XLSXXML) of
// being asked to stop. One budget belongs to one read: it is not shared between threads.
class XLSXDecodeBudget {
public:
    // The bytes a std::map entry takes beside its key and value (the tree node's links and colour).
    static constexpr std::size_t mapNodeBytes = 32;

    explicit XLSXDecodeBudget(XLSXDecodeLimits limits = {}, std::stop_token stop = {})
        : m_limits(limits), m_stop(std::move(stop)) {}

    // One more sheet of the workbook part's sheet list, and its bytes.
    void chargeSheet(std::size_t bytes) {
        if (m_sheets >= m_limits.sheetCount) refuse();
        chargeBytes(bytes);
        ++m_sheets;
    }
    // One more decoded cell, and its bytes.
    void chargeCell(std::size_t bytes) {
        if (m_cells >= m_limits.cellCount) refuse();
        chargeBytes(bytes);
        ++m_cells;
    }
    // Bytes of any other decoded value.
    void chargeBytes(std::size_t bytes) {
        if (m_stop.stop_requested()) stop();
        if (!hasRoomFor(bytes)) refuse();
        m_bytes += static_cast<std::int64_t>(bytes);
        m_peakBytes = std::max(m_peakBytes, m_bytes);
    }
    // The same charge for a caller that cannot take an exception (the XML parser's allocator):
    // false, and nothing charged, past the limit. It does not look at the stop token.
    bool tryChargeBytes(std::size_t bytes) noexcept {
        if (!hasRoomFor(bytes)) return false;
        m_bytes += static_cast<std::int64_t>(bytes);
        m_peakBytes = std::max(m_peakBytes, m_bytes);
        return true;
    }
    // Gives back bytes charged for something no longer held (at most what was charged).
    void release(std::size_t bytes) {
        m_bytes -= std::min(m_bytes, static_cast<std::int64_t>(std::min<std::size_t>(bytes, INT64_MAX)));
    }
    // Parse work (see XLSXDecodeLimits): `units` more, past the limit unsupportedFeature.
    void chargeWork(std::int64_t units) {
        if (m_stop.stop_requested()) stop();
        m_work += units;
        if (m_work > m_limits.parseWork) refuse();
    }
    // Room for a list to grow from `oldCapacity` to `newCapacity` elements of `elementBytes`: the
    // new block is charged whole before it is taken, since both blocks are held while the elements
    // move; the old block is given back with releaseGrowth once they have.
    void chargeGrowth(std::size_t newCapacity, std::size_t elementBytes) {
        if (newCapacity > SIZE_MAX / elementBytes) refuse();
        chargeBytes(newCapacity * elementBytes);
    }
    void releaseGrowth(std::size_t oldCapacity, std::size_t elementBytes) { release(oldCapacity * elementBytes); }

    // Fails with cancelled when a stop was requested; for long work that charges nothing.
    void checkStop() const {
        if (m_stop.stop_requested()) stop();
    }

    // Whether `bytes` more would still be within the limit (for optional reservations).
    bool hasRoomFor(std::size_t bytes) const {
        return m_bytes <= m_limits.decodedBytes && bytes <= static_cast<std::size_t>(m_limits.decodedBytes - m_bytes);
    }

    const XLSXDecodeLimits& limits() const { return m_limits; }
    std::int64_t sheets() const { return m_sheets; }
    std::int64_t cells() const { return m_cells; }
    std::int64_t decodedBytes() const { return m_bytes; }
    std::int64_t parseWork() const { return m_work; }
    // The most decoded bytes held at once during the read so far.
    std::int64_t peakDecodedBytes() const { return m_peakBytes; }

private:
    [[noreturn]] static void refuse(); // throws unsupportedFeature
    [[noreturn]] static void stop();   // throws cancelled

    XLSXDecodeLimits m_limits;
    std::stop_token m_stop;
    std::int64_t m_sheets = 0;
    std::int64_t m_cells = 0;
    std::int64_t m_bytes = 0;
    std::int64_t m_peakBytes = 0;
    std::int64_t m_work = 0;
};

} // namespace LQBatchRename::Infrastructure
