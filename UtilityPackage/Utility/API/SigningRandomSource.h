#pragma once

#include <cstdint>

namespace Utility {

// Port: uniform 64-bit random numbers for the nonces of request signing. The application uses
// the kernel's cryptographically secure source; tests script the values. Implementations are
// safe to call from any thread.
class SigningRandomSource {
public:
    virtual ~SigningRandomSource() = default;
    virtual std::uint64_t nextUInt64() = 0;
};

// The kernel's source (getrandom).
class SystemSigningRandomSource final : public SigningRandomSource {
public:
    std::uint64_t nextUInt64() override;
    static SystemSigningRandomSource& shared();
};

} // namespace Utility
