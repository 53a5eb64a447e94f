#pragma once

#include <optional>
#include <string_view>

namespace LQBatchRename {

namespace Infrastructure {
class KeyValueStoring;
}

// What the workbench reads of the application's settings record, read afresh on every call from
// the user defaults (the settings panel saves it there; nothing is cached here).
//
// The record is one JSON object under "lqbatchrename.settings.v1" (also accepted: a string holding
// that object's JSON text, as the workbench's other stored values allow). Nothing stored, or a
// value of another kind, means the built-in settings. A record that does not decode as a whole (a
// required member missing or of the wrong type, a theme or motion outside its cases) cannot be
// loaded, and neither can a store that cannot be read.
struct WorkspaceAppSettingsReading {
    static constexpr std::string_view key = "lqbatchrename.settings.v1";

    // Whether the workbench remembers its parameters across launches (off in the built-in
    // settings); nothing when the settings cannot be loaded.
    static std::optional<bool> rememberSettingParameters(Infrastructure::KeyValueStoring& defaults);
};

} // namespace LQBatchRename
