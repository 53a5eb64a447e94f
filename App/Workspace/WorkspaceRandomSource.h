#pragma once

#include <cstdint>

namespace LQBatchRename {

// Uniform 64-bit random numbers. The application uses the kernel's source; tests script the values.
class WorkspaceRandomSource {
public:
    virtual ~WorkspaceRandomSource() = default;
    virtual std::uint64_t nextUInt64() = 0;
};

// The kernel's random source (getrandom). Safe from any thread.
class SystemWorkspaceRandomSource final : public WorkspaceRandomSource {
public:
    std::uint64_t nextUInt64() override;
    static SystemWorkspaceRandomSource& shared();
};

// A number in 0 ..< upperBound (upperBound > 0), uniformly: draws that fall in the short last
// stretch of the 64-bit range are drawn again rather than folded in by a plain modulo.
std::uint64_t uniformRandomBelow(WorkspaceRandomSource& source, std::uint64_t upperBound);

} // namespace LQBatchRename
