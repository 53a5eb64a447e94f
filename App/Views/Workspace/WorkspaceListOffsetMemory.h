#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace LQBatchRename {

// What the task list remembers of its scroll position: the document's offset from the top, and the
// restore or top pin in flight. Each restore or pin takes a new generation; a scheduled attempt
// acts only while its generation is still the current one, so the latest request wins.
class WorkspaceListOffsetMemory {
public:
    static constexpr double offsetQuantum = 16;
    static constexpr std::array<std::chrono::milliseconds, 5> restoreDelays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(60), std::chrono::milliseconds(180),
        std::chrono::milliseconds(350), std::chrono::milliseconds(600)};
    static constexpr std::array<std::chrono::milliseconds, 4> pinDelays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(60), std::chrono::milliseconds(180),
        std::chrono::milliseconds(350)};

    double documentOffsetFromTop() const { return m_documentOffsetFromTop; }
    std::optional<double> pendingRestoreOffset() const { return m_pendingRestoreOffset; }
    bool isRestoringOffset() const { return m_isRestoringOffset; }
    std::uint64_t restoreGeneration() const { return m_restoreGeneration; }
    std::uint64_t pinGeneration() const { return m_pinGeneration; }

    // Starts a restore of `offset` (negative offsets restore the top) and cancels pending pins;
    // the remembered offset moves to the offset rounded down to the quantum when it differs by a
    // quantum or more. Returns the restore's generation.
    std::uint64_t beginRestore(double offset);
    // Starts a top pin; cancels earlier pins. Returns its generation.
    std::uint64_t beginPin();
    bool isCurrentRestore(std::uint64_t generation) const { return generation == m_restoreGeneration; }
    bool isCurrentPin(std::uint64_t generation) const { return generation == m_pinGeneration; }

    // Where a pending restore puts the document when it can scroll as far as `maximumOffset`; none
    // when nothing is pending or the document is not yet tall enough.
    std::optional<double> restoreTarget(double maximumOffset) const;
    // Ends the restore in flight.
    void finishRestore();

    void remember(double offsetFromTop) { m_documentOffsetFromTop = offsetFromTop; }

    // The offset that scrolling `delta` from `offset` reaches in a document `documentHeight` high
    // seen through a clip `clipHeight` high; none when it would not move.
    static std::optional<double> scrollTarget(double offset, double delta, double documentHeight, double clipHeight);

private:
    double m_documentOffsetFromTop = 0;
    std::optional<double> m_pendingRestoreOffset;
    bool m_isRestoringOffset = false;
    std::uint64_t m_restoreGeneration = 0;
    std::uint64_t m_pinGeneration = 0;
};

} // namespace LQBatchRename
