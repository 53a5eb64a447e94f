#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"

#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/UnicodeText.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Startup/AtomicFileWriting.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace Utility {

namespace {

using LQBatchRename::Infrastructure::BoundedFileRead;
using LQBatchRename::Infrastructure::FileSystemCalling;

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

std::string pathOf(const std::string& url) { return StorageFileURL::path(url).value_or(std::string()); }

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

StartupConfigStore::StartupConfigStore(const UtilityStorageConfiguration& storage,
                                       const UtilityStoragePathProvider& paths, FileSystemCalling& calls,
                                       ConfigDataWriter writer)
    : m_calls(calls), m_configDataWriter(std::move(writer)) {
    if (!m_configDataWriter) {
        m_configDataWriter = [&calls](const std::string& bytes, const std::string& fileURL) {
            const auto path = StorageFileURL::path(fileURL);
            if (!path) return false;
            // A failed step, the folder's sync included, is a failed save.
            try {
                LQBatchRename::Infrastructure::writeFileDurably(calls, *path, bytes, {.mode = kFileMode});
                return true;
            } catch (const LQBatchRename::Infrastructure::DurableWriteError& error) {
                UtilityDebugLogger::package("StartupConfigStore", std::string("config.json not saved: ") + error.what());
                return false;
            }
        };
    }
    storage.storageRootURL(paths);
    m_fileURL = storage.startupConfigFileURL(paths);
    m_filePath = pathOf(m_fileURL);
    m_updateCacheURL = storage.updateCacheDirectoryURL(paths);
    m_didCreateConfigFileOnInit = !itemExists();
    ensureFileExists();
    scrubPersistedRuntimeDataIfNeeded();
    ensureUpdateDirectoryExists();
}

bool StartupConfigStore::itemExists() {
    struct stat st {};
    if (m_calls.statAt(AT_FDCWD, m_filePath.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // Only a definite "nothing there" counts as missing; a status that cannot be taken is not
    // taken as leave to write over whatever is there.
    return errno != ENOENT && errno != ENOTDIR;
}

void StartupConfigStore::ensureFileExists() {
    if (!itemExists()) save(StartupConfig());
}

void StartupConfigStore::scrubPersistedRuntimeDataIfNeeded() {
    const Read current = read();
    if (current.outcome == ReadOutcome::missing || current.outcome == ReadOutcome::unreadable) return;
    if (!BatchRenameCore::UnicodeText::isValidUTF8(current.bytes)) return;
    const bool holdsRuntimeFacts =
        std::any_of(persistedRuntimeKeyFragments.begin(), persistedRuntimeKeyFragments.end(),
                    [&](std::string_view fragment) { return current.bytes.find(fragment) != std::string::npos; });
    if (!holdsRuntimeFacts) return;
    save(current.config);
}

void StartupConfigStore::ensureUpdateDirectoryExists() {
    if (const auto path = StorageFileURL::path(m_updateCacheURL)) makeDirectories(m_calls, *path, kFolderMode);
}

StartupConfigStore::Read StartupConfigStore::read() {
    BoundedFileRead file = LQBatchRename::Infrastructure::readSmallRegularFile(m_calls, AT_FDCWD, m_filePath,
                                                                             maximumConfigBytes, O_NOFOLLOW);
    switch (file.status) {
    case BoundedFileRead::Status::complete: break;
    case BoundedFileRead::Status::missing: m_lastReadError.reset(); return {ReadOutcome::missing, {}, {}};
    case BoundedFileRead::Status::refused:
    case BoundedFileRead::Status::failed: {
        // A symbolic link in the file's place is refused with ELOOP: not a file this store wrote.
        const bool refused = file.status == BoundedFileRead::Status::refused || file.error == ELOOP;
        m_lastReadError = StartupConfigReadError{
            refused ? StartupConfigReadError::Case::refused : StartupConfigReadError::Case::failed, file.error};
        UtilityDebugLogger::package("StartupConfigStore", "config.json could not be read; it is left as it is");
        return {ReadOutcome::unreadable, {}, {}};
    }
    }
    m_lastReadError.reset();
    auto decoded = StartupConfig::decode(file.bytes);
    if (!decoded) return {ReadOutcome::invalid, {}, std::move(file.bytes)};
    return {ReadOutcome::loaded, std::move(*decoded), std::move(file.bytes)};
}

StartupConfig StartupConfigStore::loadConfig() {
    Read current = read();
    if (current.outcome == ReadOutcome::missing || current.outcome == ReadOutcome::invalid) save(StartupConfig());
    return std::move(current.config);
}

bool StartupConfigStore::save(const StartupConfig& config) {
    if (!makeDirectories(m_calls, parentOf(m_filePath), kFolderMode)) return false;
    std::string bytes;
    try {
        bytes = config.encoded();
    } catch (const BatchRenameCore::EncodingError&) {
        return false;
    }
    return m_configDataWriter(bytes, m_fileURL);
}

bool StartupConfigStore::updateConfig(const std::function<void(StartupConfig&)>& change) {
    Read current = read();
    if (current.outcome == ReadOutcome::unreadable) return false;
    change(current.config);
    return save(current.config);
}

void StartupConfigStore::recordLogin(const std::string& token, const std::string& userId) {
    if (!token.empty()) runtimeMemory.token = token;
    if (userId.empty()) return;
    updateConfig([&](StartupConfig& config) { config.userId = userId; });
    runtimeMemory.loginUserId = userId;
}

void StartupConfigStore::recordOptionalUpdateTipSuppressed(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::int64_t stored = seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
    updateConfig([&](StartupConfig& config) { config.lastTipUpdateTime = stored; });
}

} // namespace Utility
