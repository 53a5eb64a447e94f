#pragma once

#include "App/Settings/AppSettingsSnapshot.h"
#include "Packages/Support/LQError.h"

#include <string>

namespace LQBatchRename {

struct AppSettingsPersistenceError : BatchRenameCore::LQError {
    enum class Case { encodingFailed, decodingFailed };
    Case kind = Case::decodingFailed;

    explicit AppSettingsPersistenceError(Case k) : kind(k) {}
    // The case name ("encodingFailed", "decodingFailed"): what log lines carry.
    const char* what() const noexcept override;
    // The text shown to the user, the same for both cases: "settings.save-failed" of the
    // "Localizable" table, the key itself when the table has no text for it.
    std::string errorDescription() const;
    friend bool operator==(const AppSettingsPersistenceError&, const AppSettingsPersistenceError&) = default;
};

// Port: where the application's settings record is kept. Both operations may throw, an
// AppSettingsPersistenceError or the underlying store's own error.
class AppSettingsPersisting {
public:
    virtual ~AppSettingsPersisting() = default;
    virtual AppSettingsSnapshot load() const = 0;
    virtual void save(const AppSettingsSnapshot& settings) const = 0;
};

} // namespace LQBatchRename
