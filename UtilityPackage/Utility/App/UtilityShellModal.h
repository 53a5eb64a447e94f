#pragma once

#include <optional>
#include <string>

namespace Utility {

// A request for the shell's modal dialog, passed to the `showModal` action. Identified by `id`;
// equal only when every field is equal (texts by canonical equivalence), so two requests with the
// same `id` and different titles share one identity and are still unequal.
struct UtilityShellModal {
    // The kind of dialog. The modal surface draws every role alike: the role is data for the
    // requester and for equality.
    class Role {
    public:
        // The cases in declaration order.
        enum class Kind { custom, information, confirmation, update };

        // Information.
        Role() = default;
        // A role of the requester's own, named by `name` (which may be empty).
        static Role custom(std::string name) { return Role(Kind::custom, std::move(name)); }
        static Role information() { return Role(Kind::information, {}); }
        static Role confirmation() { return Role(Kind::confirmation, {}); }
        static Role update() { return Role(Kind::update, {}); }

        Kind kind() const { return m_kind; }
        // The name of a `custom` role; empty for every other case.
        const std::string& customName() const { return m_customName; }

        // The same case; for `custom` also canonically equal names.
        friend bool operator==(const Role& a, const Role& b);

    private:
        Role(Kind kind, std::string customName) : m_kind(kind), m_customName(std::move(customName)) {}
        Kind m_kind = Kind::information;
        std::string m_customName;
    };

    std::string id{};
    Role role{};
    std::string title{};
    // The body text; absent means no body (an empty body is a different request).
    std::optional<std::string> message{};
    // The dialog offers a button that dismisses it.
    bool isDismissible = false;

    // The identity: `id` alone.
    const std::string& identity() const { return id; }

    // In order: `id`, `role`, `title`, `message` (both absent or both present and equal),
    // `isDismissible`. Texts compare by canonical equivalence.
    friend bool operator==(const UtilityShellModal& a, const UtilityShellModal& b);
};

} // namespace Utility
