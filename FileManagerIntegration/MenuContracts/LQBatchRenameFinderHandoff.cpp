/*
 * Turns a hand-over record into JSON and back, and gives the texts of its error cases. toJSON
 * writes what it is given, while fromJSON validates, drops unusable paths and standardises the
 * rest, so a round trip may change the paths. The store's write passes toJSON's result through
 * fromJSON before saving, so a rule added to fromJSON also limits what can be written.
 */
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Infrastructure/FileAccess/Base64.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

namespace {

constexpr std::array kLQBatchRenameFinderHandoffErrorCaseNames{
    BatchRenameCore::CaseText{LQBatchRenameFinderHandoffError::Case::invalidPayload, "invalidPayload"},
    BatchRenameCore::CaseText{LQBatchRenameFinderHandoffError::Case::unavailableAppGroup, "unavailableAppGroup"},
    BatchRenameCore::CaseText{LQBatchRenameFinderHandoffError::Case::unreadablePayload, "unreadablePayload"},
    BatchRenameCore::CaseText{LQBatchRenameFinderHandoffError::Case::requestMismatch, "requestMismatch"},
    BatchRenameCore::CaseText{LQBatchRenameFinderHandoffError::Case::bookmarkResolutionFailed, "bookmarkResolutionFailed"},
    BatchRenameCore::CaseText{LQBatchRenameFinderHandoffError::Case::tooManyItems, "tooManyItems"},
};
// A change to the cases that the table does not follow stops the build here.
static_assert(BatchRenameCore::hasEachCaseOnce(kLQBatchRenameFinderHandoffErrorCaseNames));

} // namespace

// The texts are string literals, so the pointer ends with a NUL and outlives the error object.
const char* LQBatchRenameFinderHandoffError::what() const noexcept {
    return BatchRenameCore::caseText(kLQBatchRenameFinderHandoffErrorCaseNames, kind, "unreadablePayload").data();
}

JSONValue LQBatchRenameFinderHandoffV1::toJSON() const {
    JSONArray bookmarks;
    bookmarks.reserve(bookmarkData.size());
    // Bookmarks are arbitrary bytes, which a JSON string cannot carry as they are.
    for (const std::string& bookmark : bookmarkData) bookmarks.emplace_back(Infrastructure::Base64::encode(bookmark));
    JSONArray paths;
    paths.reserve(itemPaths.size());
    for (const std::string& path : itemPaths) paths.emplace_back(path);
    JSONObject object;
    object.emplace("requestID", requestID.uuidString());
    object.emplace("command", std::string(BatchRenameCore::rawValue(command)));
    object.emplace("bookmarkData", std::move(bookmarks));
    object.emplace("itemPaths", std::move(paths));
    return JSONValue(std::move(object));
}

LQBatchRenameFinderHandoffV1 LQBatchRenameFinderHandoffV1::fromJSON(const JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    LQBatchRenameFinderHandoffV1 record;
    record.requestID = reader.requiredUUID("requestID");
    record.command = reader.requiredEnum<LQBatchRenameFinderMenuCommand>("command");

    // An absent list leaves the field empty. One bad bookmark fails the whole record, with its
    // index in the error's path, unlike an unusable path below, which is skipped.
    if (const JSONArray* bookmarks = reader.optionalArray("bookmarkData")) {
        const std::string path = reader.memberPath("bookmarkData");
        for (std::size_t i = 0; i < bookmarks->size(); ++i) {
            const std::string elementPath = BatchRenameCore::elementPath(path, i);
            std::optional<std::string> bytes = Infrastructure::Base64::decode(BatchRenameCore::requireString((*bookmarks)[i], elementPath));
            if (!bytes) throw DecodingError(DecodingError::Case::dataCorrupted, elementPath, "not base64");
            record.bookmarkData.push_back(std::move(*bytes));
        }
    }
    // An element that is not a string still fails the record. From ["/a", "b", "/c"] two paths are
    // kept, so positions in itemPaths need not match those in the JSON.
    if (const JSONArray* paths = reader.optionalArray("itemPaths")) {
        const std::string path = reader.memberPath("itemPaths");
        for (std::size_t i = 0; i < paths->size(); ++i) {
            const std::string item = BatchRenameCore::requireString((*paths)[i], BatchRenameCore::elementPath(path, i));
            // A NUL (written escaped) cannot be in a path: the text would name another item.
            if (item.empty() || item.front() != '/' || item.find('\0') != std::string::npos) continue;
            record.itemPaths.push_back(Infrastructure::FileAccessPaths::standardizedPath(item));
        }
    }

    // Comes after the fields are read, so a malformed field is reported as a DecodingError even
    // when the command would be refused too.
    if (!isOperationCommand(record.command)) throw LQBatchRenameFinderHandoffError(LQBatchRenameFinderHandoffError::Case::invalidPayload);
    // Looks at what was kept, not at what was sent: no bookmarks and the single path "b" count as
    // an empty record.
    if (record.bookmarkData.empty() && record.itemPaths.empty()) {
        throw LQBatchRenameFinderHandoffError(LQBatchRenameFinderHandoffError::Case::invalidPayload);
    }
    return record;
}

} // namespace LQBatchRename
