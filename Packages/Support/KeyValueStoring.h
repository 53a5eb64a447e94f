#pragma once

#include "Packages/Support/JSONValue.h"

#include <optional>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// The application's small store of settings and saved state, one JSON value per key (the
// application keeps it as one JSON file under $XDG_CONFIG_HOME, written atomically). Any
// operation may throw when the store cannot be read or written.
class KeyValueStoring {
public:
    virtual ~KeyValueStoring() = default;
    // The value stored under the key, or nothing when none was ever stored.
    virtual std::optional<BatchRenameCore::JSONValue> value(std::string_view key) = 0;
    virtual void setValue(std::string_view key, const BatchRenameCore::JSONValue& value) = 0;
    virtual void removeValue(std::string_view key) = 0;
};

} // namespace LQBatchRename::Infrastructure
