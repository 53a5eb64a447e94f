#pragma once

#include <exception>

namespace BatchRenameCore {

// Base of every typed error the system throws across a layer. Each derived error is a value
// (a case plus its payload, comparable with ==); what() answers the ASCII case name only,
// never user-facing text.
struct LQError : std::exception {
    const char* what() const noexcept override = 0;

    // The base carries nothing, so that derived errors can default their comparison.
    friend bool operator==(const LQError&, const LQError&) noexcept { return true; }
};

} // namespace BatchRenameCore
