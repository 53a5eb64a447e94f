// Temporary definitions of the menu contracts, the bundle information, the app-group container and
// the hand-over writer that the helper uses, until their own modules land. Removed at merge.

#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderHandoff.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/Base64.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "Packages/BatchRenameCore/OperationContracts/CanonicalJSON.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace LQBatchRename {

using BatchRenameCore::JSONValue;

bool isOperationCommand(LQBatchRenameFinderMenuCommand command) {
    return command != LQBatchRenameFinderMenuCommand::hideMenu && command != LQBatchRenameFinderMenuCommand::showMenu;
}

std::string_view menuTitle(LQBatchRenameFinderMenuCommand command, bool selectionHasFolder) {
    switch (command) {
    case LQBatchRenameFinderMenuCommand::fileRename: return "文件批量重命名";
    case LQBatchRenameFinderMenuCommand::folderRename: return "文件夹批量重命名";
    case LQBatchRenameFinderMenuCommand::fileAttributes: return selectionHasFolder ? "批量修改文件时间属性" : "批量修改文件属性";
    case LQBatchRenameFinderMenuCommand::folderAttributes: return "批量修改文件夹时间属性";
    case LQBatchRenameFinderMenuCommand::fileExtraction: return "批量提取文件名";
    case LQBatchRenameFinderMenuCommand::folderNameEdit: return "批量修改文件夹名";
    case LQBatchRenameFinderMenuCommand::hideMenu: return "隐藏右键菜单";
    case LQBatchRenameFinderMenuCommand::showMenu: return "显示右键菜单";
    }
    return "";
}

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};

std::vector<QueryItem> queryItems(std::string_view url) {
    std::vector<QueryItem> items;
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return items;
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view part = query.substr(start, end - start);
        if (!part.empty()) {
            const std::size_t equals = part.find('=');
            if (equals == std::string_view::npos) items.push_back({percentDecoded(part), std::nullopt});
            else items.push_back({percentDecoded(part.substr(0, equals)), percentDecoded(part.substr(equals + 1))});
        }
        start = end + 1;
    }
    return items;
}

std::optional<std::string> firstValue(std::string_view url, std::string_view name, bool& found) {
    found = false;
    for (const QueryItem& item : queryItems(url)) {
        if (item.name == name) {
            found = true;
            return item.value;
        }
    }
    return std::nullopt;
}

} // namespace

namespace LQBatchRenameFinderCommandURL {
std::string scheme(const Infrastructure::BundleInformation& mainBundle) {
    return mainBundle.trimmedString("LQBatchRenameFinderURLScheme", "lqbatchrename");
}

std::optional<std::string> make(const Infrastructure::BundleInformation& mainBundle, const BatchRenameCore::UUID& requestID,
                                LQBatchRenameFinderMenuCommand command, const std::vector<std::string>& paths) {
    std::string url = scheme(mainBundle) + "://finder/command?request_id=" + requestID.lowercaseString() +
                      "&command=" + std::string(BatchRenameCore::rawValue(command));
    for (const std::string& path : paths) url += "&path=" + percentEncoded(path);
    return url;
}

bool isCommand(const Infrastructure::BundleInformation& mainBundle, std::string_view url) {
    (void)mainBundle;
    return url.find("://finder/command") != std::string_view::npos;
}

std::optional<BatchRenameCore::UUID> requestID(std::string_view url) {
    bool found = false;
    const auto value = firstValue(url, "request_id", found);
    if (!value) return std::nullopt;
    return BatchRenameCore::UUID::parse(*value);
}

std::optional<LQBatchRenameFinderMenuCommand> command(std::string_view url) {
    bool found = false;
    const auto value = firstValue(url, "command", found);
    if (!value) return std::nullopt;
    return BatchRenameCore::fromRawValue<LQBatchRenameFinderMenuCommand>(*value);
}

std::vector<std::string> paths(std::string_view url) {
    std::vector<std::string> out;
    for (const QueryItem& item : queryItems(url)) {
        if (item.name == "path" && item.value) out.push_back(*item.value);
    }
    return out;
}
} // namespace LQBatchRenameFinderCommandURL

namespace LQBatchRenameFinderMenuProjection {
std::vector<LQBatchRenameFinderMenuCommand> commands(long selectionCount, bool hasFile, bool hasFolder, bool isHidden) {
    using enum LQBatchRenameFinderMenuCommand;
    if (isHidden || selectionCount < 1) return {};
    std::vector<LQBatchRenameFinderMenuCommand> out;
    const bool any = hasFile || hasFolder;
    if (any) out.push_back(fileRename);
    if (hasFolder) out.push_back(folderRename);
    if (any) {
        out.push_back(fileAttributes);
        if (hasFolder) out.push_back(folderAttributes);
        out.push_back(fileExtraction);
        if (hasFolder) out.push_back(folderNameEdit);
    }
    out.push_back(hideMenu);
    return out;
}
} // namespace LQBatchRenameFinderMenuProjection

namespace LQBatchRenameFinderMenuVisibility {
std::string appGroupIdentifier(const Infrastructure::BundleInformation& bundle) {
    return bundle.trimmedString("LQBatchRenameFinderSettingsAppGroup", "com.qm.lqbatchrename.finder");
}

bool isHidden(std::string_view appGroupIdentifier, Infrastructure::KeyValueStoring* defaults) {
    try {
        std::unique_ptr<Infrastructure::UserDefaultsFileStore> own;
        Infrastructure::KeyValueStoring* store = defaults;
        if (store == nullptr) {
            own = std::make_unique<Infrastructure::UserDefaultsFileStore>(
                Infrastructure::UserDefaultsFileStore::suitePath(appGroupIdentifier));
            store = own.get();
        }
        const auto value = store->value(hiddenKey);
        if (!value || !value->isBoolean()) return true;
        return value->asBoolean();
    } catch (...) {
        return true;
    }
}

bool isEnabled(std::string_view appGroupIdentifier, Infrastructure::KeyValueStoring* defaults) {
    return !isHidden(appGroupIdentifier, defaults);
}
} // namespace LQBatchRenameFinderMenuVisibility

namespace LQBatchRenameFinderBranding {
std::string menuTitle(const Infrastructure::BundleInformation& bundle) {
    return bundle.trimmedString("LQBatchRenameFinderMenuTitle", "Quillan for Mac");
}
} // namespace LQBatchRenameFinderBranding

const char* LQBatchRenameFinderHandoffError::what() const noexcept {
    switch (kind) {
    case Case::invalidPayload: return "invalidPayload";
    case Case::unavailableAppGroup: return "unavailableAppGroup";
    case Case::unreadablePayload: return "unreadablePayload";
    case Case::requestMismatch: return "requestMismatch";
    case Case::bookmarkResolutionFailed: return "bookmarkResolutionFailed";
    }
    return "unreadablePayload";
}

BatchRenameCore::JSONValue LQBatchRenameFinderHandoffV1::toJSON() const {
    BatchRenameCore::JSONArray bookmarks;
    for (const std::string& bookmark : bookmarkData) bookmarks.emplace_back(Infrastructure::Base64::encode(bookmark));
    BatchRenameCore::JSONArray paths;
    for (const std::string& path : itemPaths) paths.emplace_back(path);
    return BatchRenameCore::JSONObject{{"requestID", JSONValue(requestID.uuidString())},
                                       {"command", JSONValue(std::string(BatchRenameCore::rawValue(command)))},
                                       {"bookmarkData", JSONValue(std::move(bookmarks))},
                                       {"itemPaths", JSONValue(std::move(paths))}};
}

namespace LQBatchRenameFinderHandoffStore {
std::string fileName(const BatchRenameCore::UUID& requestID) { return requestID.uuidString() + ".json"; }

void write(const LQBatchRenameFinderHandoffV1& record, std::string_view appGroupIdentifier,
           Infrastructure::AppGroupContainerLocating& containers, Infrastructure::FileSystemCalling& calls) {
    using Error = LQBatchRenameFinderHandoffError;
    if (record.itemPaths.empty()) throw Error(Error::Case::invalidPayload);
    const auto container = containers.containerPath(appGroupIdentifier);
    if (!container) throw Error(Error::Case::unavailableAppGroup);
    const std::string folder = *container + "/" + std::string(folderName);
    if (calls.makeDirectoryAt(AT_FDCWD, folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "mkdir");
    }
    const std::string bytes = BatchRenameCore::encodeCanonicalJSON(record.toJSON());
    const std::string temporary = folder + "/." + record.requestID.uuidString() + ".tmp";
    const std::string target = folder + "/" + fileName(record.requestID);
    const int fd = calls.openAt(AT_FDCWD, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
    const bool written = calls.write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         calls.fsync(fd) == 0;
    const int error = errno;
    calls.close(fd);
    if (!written || calls.renameAt2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        const int failure = written ? errno : error;
        calls.unlinkAt(AT_FDCWD, temporary.c_str(), 0);
        throw std::system_error(failure, std::generic_category(), "write");
    }
}
} // namespace LQBatchRenameFinderHandoffStore

namespace Infrastructure {

namespace {
std::optional<std::string> absolute(const BundleInformation::Environment& environment, std::string_view name) {
    auto value = environment(name);
    if (value && !value->empty() && value->front() == '/') return value;
    return std::nullopt;
}

std::optional<std::string> processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}
} // namespace

BundleInformation::BundleInformation(std::string identifier, std::string executablePath, BatchRenameCore::JSONObject builtIn,
                                     std::string overrideFilePath, FileSystemCalling& calls)
    : m_identifier(std::move(identifier)), m_executablePath(std::move(executablePath)), m_builtIn(std::move(builtIn)),
      m_overrideFilePath(std::move(overrideFilePath)), m_calls(&calls) {}

BundleInformation BundleInformation::finderExtension(const Environment& environment, FileSystemCalling& calls) {
    std::string executable;
    char buffer[4096];
    const ssize_t length = calls.readLinkAt(AT_FDCWD, "/proc/self/exe", buffer, sizeof buffer);
    if (length > 0) executable.assign(buffer, static_cast<std::size_t>(length));
    std::string configHome;
    if (auto value = absolute(environment, "XDG_CONFIG_HOME")) configHome = *value;
    else if (auto home = absolute(environment, "HOME")) configHome = *home + "/.config";
    return BundleInformation("com.qm.lqbatchrename.findersync", executable,
                             BatchRenameCore::JSONObject{{"LQBatchRenameFinderURLScheme", JSONValue("lqbatchrename")},
                                                         {"LQBatchRenameFinderSettingsAppGroup",
                                                          JSONValue("com.qm.lqbatchrename.finder")},
                                                         {"LQBatchRenameFinderMenuTitle", JSONValue("岚桥批量重命名")}},
                             configHome.empty() ? std::string() : configHome + "/LQBatchRename/bundle-info.json", calls);
}

BundleInformation BundleInformation::finderExtension() {
    return finderExtension(processEnvironment, LinuxFileSystemCalls::shared());
}

std::optional<BatchRenameCore::JSONValue> BundleInformation::object(std::string_view key) const {
    if (!m_overrideFilePath.empty()) {
        const int fd = m_calls->openAt(AT_FDCWD, m_overrideFilePath.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd >= 0) {
            std::string bytes;
            char buffer[4096];
            ssize_t count = 0;
            while ((count = m_calls->read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= maximumOverrideBytes) {
                bytes.append(buffer, static_cast<std::size_t>(count));
            }
            m_calls->close(fd);
            if (bytes.size() <= maximumOverrideBytes) {
                try {
                    const JSONValue document = BatchRenameCore::parseJSON(bytes);
                    if (const auto* object = document.ifObject()) {
                        if (const auto found = object->find(key); found != object->end()) return found->second;
                    }
                } catch (...) {
                }
            }
        }
    }
    if (const auto found = m_builtIn.find(key); found != m_builtIn.end()) return found->second;
    return std::nullopt;
}

std::optional<std::string> BundleInformation::string(std::string_view key) const {
    const auto value = object(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

std::string BundleInformation::trimmedString(std::string_view key, std::string_view fallback) const {
    const auto value = string(key);
    if (!value) return std::string(fallback);
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = value->size();
    while (begin < end && space((*value)[begin])) ++begin;
    while (end > begin && space((*value)[end - 1])) --end;
    if (begin == end) return std::string(fallback);
    return value->substr(begin, end - begin);
}

XDGAppGroupContainers::XDGAppGroupContainers(Environment environment, FileSystemCalling& calls)
    : m_environment(std::move(environment)), m_calls(calls) {}

XDGAppGroupContainers::XDGAppGroupContainers() : XDGAppGroupContainers(processEnvironment, LinuxFileSystemCalls::shared()) {}

std::optional<std::string> XDGAppGroupContainers::containerPath(std::string_view groupIdentifier) {
    if (groupIdentifier.empty() || groupIdentifier == "." || groupIdentifier == ".." ||
        groupIdentifier.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string base;
    if (auto runtime = absolute(m_environment, "XDG_RUNTIME_DIR")) base = *runtime;
    else if (auto state = absolute(m_environment, "XDG_STATE_HOME")) base = *state;
    else if (auto home = absolute(m_environment, "HOME")) base = *home + "/.local/state";
    else return std::nullopt;
    const std::string folder = base + "/" + std::string(groupIdentifier);
    if (m_calls.makeDirectoryAt(AT_FDCWD, folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat status {};
    if (m_calls.statAt(AT_FDCWD, folder.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) return std::nullopt;
    return folder;
}

} // namespace Infrastructure
} // namespace LQBatchRename
