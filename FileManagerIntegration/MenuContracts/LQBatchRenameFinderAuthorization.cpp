#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderAuthorization.h"

#include "Infrastructure/FileAccess/Base64.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/KeyValueStoring.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace LQBatchRename {

namespace AuthorizationStore = LQBatchRenameFinderAuthorizationStore;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
namespace Paths = Infrastructure::FileAccessPaths;

namespace {

// Canonical path -> bookmark bytes; canonical path -> milliseconds since the epoch.
using Records = std::map<std::string, std::string, std::less<>>;
using UseTimes = std::map<std::string, std::int64_t, std::less<>>;

// A map of a few hundred paths; anything far beyond is not what this store wrote.
constexpr BatchRenameCore::JSONReadLimits kStoredLimits{8u * 1024u * 1024u, 4};

// The suite to work with: the caller's, or the app group's own (held by `opened`). Null when the
// app group's suite cannot be named (its identifier must be one plain path component).
Infrastructure::KeyValueStoring* suite(std::string_view appGroupIdentifier, const LQBatchRenameFinderAuthorizationEnvironment& environment,
                                       std::unique_ptr<Infrastructure::KeyValueStoring>& opened) {
    if (environment.defaults) return environment.defaults;
    assert(environment.calls && "the app group's suite needs the file-system calls");
    if (!environment.calls) return nullptr;
    if (appGroupIdentifier.empty() || appGroupIdentifier == "." || appGroupIdentifier == ".." ||
        appGroupIdentifier.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return nullptr;
    }
    try {
        using Infrastructure::UserDefaultsFileStore;
        opened = std::make_unique<UserDefaultsFileStore>(UserDefaultsFileStore::suitePath(appGroupIdentifier),
                                                         *environment.calls);
    } catch (const std::exception&) {
        return nullptr;
    }
    return opened.get();
}

const Infrastructure::FileBookmarking& bookmarking(const LQBatchRenameFinderAuthorizationEnvironment& environment) {
    static const Infrastructure::LinuxFileBookmarks linuxBookmarks;
    if (environment.bookmarks) return *environment.bookmarks;
    return linuxBookmarks;
}

std::int64_t nowMilliseconds(const LQBatchRenameFinderAuthorizationEnvironment& environment) {
    static const SystemClock systemClock;
    const Clock& clock = environment.clock ? *environment.clock : systemClock;
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// The stored records; empty when absent or not the Base64 text of a JSON object of paths to
// Base64 bookmarks.
Records loadRecords(Infrastructure::KeyValueStoring& store) {
    try {
        std::optional<JSONValue> stored = store.value(AuthorizationStore::recordsKey);
        if (!stored || !stored->isString()) return {};
        std::optional<std::string> bytes = Infrastructure::Base64::decode(stored->asString());
        if (!bytes) return {};
        const JSONValue document = BatchRenameCore::parseJSON(*bytes, kStoredLimits);
        const JSONObject* object = document.ifObject();
        if (!object) return {};
        Records records;
        for (const auto& [path, value] : *object) {
            const std::string* text = value.ifString();
            if (!text) return {};
            std::optional<std::string> bookmark = Infrastructure::Base64::decode(*text);
            if (!bookmark) return {};
            records.emplace(path, std::move(*bookmark));
        }
        return records;
    } catch (const std::exception&) {
        return {};
    }
}

// The times of use of the given records; a record without a readable time has none.
UseTimes loadUseTimes(Infrastructure::KeyValueStoring& store, const Records& records) {
    UseTimes times;
    try {
        std::optional<JSONValue> stored = store.value(AuthorizationStore::useTimesKey);
        const JSONObject* object = stored ? stored->ifObject() : nullptr;
        if (!object) return times;
        for (const auto& [path, value] : *object) {
            if (value.isInteger() && records.contains(path)) times.emplace(path, value.asInteger());
        }
    } catch (const std::exception&) {
    }
    return times;
}

// Stores the times of the given records only, so the value never outgrows the records.
void storeUseTimes(Infrastructure::KeyValueStoring& store, const Records& records, const UseTimes& times) {
    JSONObject object;
    for (const auto& [path, time] : times) {
        if (records.contains(path)) object.emplace(path, time);
    }
    store.setValue(AuthorizationStore::useTimesKey, JSONValue(std::move(object)));
}

// Drops the least recently used records until at most the maximum remain. A record without a
// time is older than any with one; among equal times the lower path goes first.
void prune(Records& records, const UseTimes& times) {
    if (records.size() <= AuthorizationStore::maximumRecords) return;
    std::vector<std::pair<std::int64_t, std::string>> byUse;
    byUse.reserve(records.size());
    for (const auto& entry : records) {
        auto time = times.find(entry.first);
        byUse.emplace_back(time == times.end() ? std::numeric_limits<std::int64_t>::min() : time->second, entry.first);
    }
    const std::size_t excess = records.size() - AuthorizationStore::maximumRecords;
    std::partial_sort(byUse.begin(), byUse.begin() + static_cast<std::ptrdiff_t>(excess), byUse.end());
    for (std::size_t i = 0; i < excess; ++i) records.erase(byUse[i].second);
}

// The covering record of a canonical path: the item itself or the innermost folder above it.
const Records::value_type* coveringRecord(const Records& records, const std::string& key) {
    const Records::value_type* best = nullptr;
    for (const auto& entry : records) {
        if (entry.first != key && !Paths::liesUnder(key, entry.first)) continue;
        if (!best || entry.first.size() > best->first.size()) best = &entry;
    }
    return best;
}

bool isCovered(const std::string& selected, const std::vector<std::string>& granted) {
    return std::any_of(granted.begin(), granted.end(),
                       [&](const std::string& grant) { return selected == grant || Paths::liesUnder(selected, grant); });
}

std::vector<std::string> canonical(const std::vector<std::string>& paths) {
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const std::string& path : paths) keys.push_back(Paths::grantKey(path));
    return keys;
}

} // namespace

long AuthorizationStore::save(const std::vector<std::string>& paths, std::string_view appGroupIdentifier,
                              const LQBatchRenameFinderAuthorizationEnvironment& environment) {
    std::unique_ptr<Infrastructure::KeyValueStoring> opened;
    Infrastructure::KeyValueStoring* store = suite(appGroupIdentifier, environment, opened);
    if (!store) return 0;

    Records records = loadRecords(*store);
    UseTimes times = loadUseTimes(*store, records);
    const std::int64_t now = nowMilliseconds(environment);
    for (const std::string& path : paths) {
        const std::string key = Paths::grantKey(path);
        std::optional<Infrastructure::GrantBookmark> bookmark = Infrastructure::makeGrantBookmark(bookmarking(environment), key);
        if (!bookmark) continue;
        records.insert_or_assign(key, std::move(bookmark->data));
        times.insert_or_assign(key, now);
    }
    prune(records, times);

    JSONObject object;
    for (const auto& [key, bookmark] : records) object.emplace(key, Infrastructure::Base64::encode(bookmark));
    try {
        const std::string bytes = BatchRenameCore::encodeCanonicalJSON(JSONValue(std::move(object)));
        store->setValue(recordsKey, JSONValue(Infrastructure::Base64::encode(bytes)));
    } catch (const std::exception&) {
        return 0; // not encodable or not written: the stored value stays as it was
    }
    try {
        storeUseTimes(*store, records, times);
    } catch (const std::exception&) {
        // The records are kept; without their times they count as the oldest.
    }
    return static_cast<long>(records.size());
}

std::vector<std::string> AuthorizationStore::bookmarkData(const std::vector<std::string>& paths, std::string_view appGroupIdentifier,
                                                          const LQBatchRenameFinderAuthorizationEnvironment& environment) {
    std::unique_ptr<Infrastructure::KeyValueStoring> opened;
    Infrastructure::KeyValueStoring* store = suite(appGroupIdentifier, environment, opened);
    if (!store) return {};

    const Records records = loadRecords(*store);
    if (records.empty()) return {};
    std::set<std::string, std::less<>> used;
    std::vector<std::string> result;
    for (const std::string& path : paths) {
        if (path.empty() || path.front() != '/') continue;
        const Records::value_type* record = coveringRecord(records, Paths::grantKey(path));
        if (!record || !used.insert(record->first).second) continue;
        result.push_back(record->second);
    }
    if (used.empty()) return result;

    try {
        UseTimes times = loadUseTimes(*store, records);
        const std::int64_t now = nowMilliseconds(environment);
        for (const std::string& key : used) times.insert_or_assign(key, now);
        storeUseTimes(*store, records, times);
    } catch (const std::exception&) {
        // The answer stands; the use is just not remembered.
    }
    return result;
}

std::optional<std::vector<std::string>> LQBatchRenameFinderAuthorizedSelection::importURLs(const std::vector<std::string>& originalPaths,
                                                                                          const std::vector<std::string>& grantedPaths) {
    std::vector<std::string> selected = canonical(originalPaths);
    const std::vector<std::string> granted = canonical(grantedPaths);
    if (selected.empty() || granted.empty()) return std::nullopt;
    for (const std::string& item : selected) {
        if (!isCovered(item, granted)) return std::nullopt;
    }
    return selected;
}

std::vector<std::string> LQBatchRenameFinderAuthorizedSelection::handoffURLs(const std::vector<std::string>& itemPaths,
                                                                            const std::vector<std::string>& fallbackResolvedPaths) {
    std::vector<std::string> urls;
    for (const std::string& path : itemPaths) {
        if (path.empty() || path.front() != '/') continue;
        std::string standardized = Paths::standardizedPath(path);
        // A folder given in directory form keeps it.
        if (path.back() == '/' && standardized.back() != '/') standardized += '/';
        urls.push_back(std::move(standardized));
    }
    if (!urls.empty()) return urls;
    return canonical(fallbackResolvedPaths);
}

} // namespace LQBatchRename
