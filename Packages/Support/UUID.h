#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// A 16-byte identifier. Written in the 36-character 8-4-4-4-12 form with upper-case hex digits;
// read in either case.
class UUID {
public:
    UUID() = default; // the nil identifier
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : m_bytes(bytes) {}

    // A random (version 4) identifier from the kernel's random source.
    static UUID random();
    static std::optional<UUID> parse(std::string_view text);

    std::string uuidString() const;      // upper case
    std::string lowercaseString() const; // lower case
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace BatchRenameCore

template <>
struct std::hash<BatchRenameCore::UUID> {
    std::size_t operator()(const BatchRenameCore::UUID& id) const noexcept;
};
