/*
 * Reads members out of an operation spec, rejects a source list that names an item twice, and
 * builds the access grant for a chosen item. The spec readers answer null for anything absent, so
 * a caller tests one pointer. makeGrant opens the access scope first and then hands over to
 * bookmarkGrant, which tries a security-scoped bookmark and falls back to a plain one. The helpers
 * keep no state between calls.
 */
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Packages/Support/TextTrimming.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <unordered_set>
#include <utility>

namespace LQBatchRename::OperationPlanningSupport {

void requireDistinctItemIDs(const std::vector<AppOperationSourceCandidateV1>& sources) {
    // Holds views into the identifiers of `sources`, which outlives this set, so no identifier is
    // copied.
    std::unordered_set<std::string_view> seen;
    for (const AppOperationSourceCandidateV1& source : sources)
        if (!seen.insert(source.itemID).second) throw AppOperationRuntimeErrorV1::duplicateItemID(source.itemID);
}

using namespace Infrastructure;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

const JSONValue* member(const std::optional<JSONObject>& spec, std::string_view key) {
    if (!spec) return nullptr;
    const auto found = spec->find(key);
    return found == spec->end() ? nullptr : &found->second;
}

const std::string* stringMember(const std::optional<JSONObject>& spec, std::string_view key) {
    const JSONValue* value = member(spec, key);
    return value ? value->ifString() : nullptr;
}

std::string_view trimmed(std::string_view text) { return trimmedWhiteSpaceAndLineBreaks(text); }

ScopedSecurityAccess::ScopedSecurityAccess(const SecurityScopeAccessing& scope, const std::string& url)
    : m_scope(scope), m_url(url), m_started(scope.startAccessing(url)) {}

ScopedSecurityAccess::~ScopedSecurityAccess() {
    if (!m_started) return;
    // An exception leaving a destructor ends the program, so whatever stopping throws has to end
    // here.
    try {
        m_scope.stopAccessing(m_url);
    } catch (...) {
        // Nothing to report; see the class comment.
    }
}

FileAccessGrant bookmarkGrant(const FileBookmarking& bookmarks, const std::string& url, const StableFileIdentity& identity,
                              const std::string* canonicalPath) {
    const auto make = [&](BookmarkCreationOption option) {
        return canonicalPath ? bookmarks.bookmarkWithIdentity(url, option, canonicalPath).data
                             : bookmarks.bookmarkData(url, option);
    };
    FileAccessGrantKind kind = FileAccessGrantKind::securityScopedBookmark;
    std::string bookmark;
    try {
        bookmark = make(BookmarkCreationOption::securityScope);
    } catch (...) {
        // The kind changes together with the bookmark, so the grant names the sort that was made.
        // This second attempt has no catch around it.
        kind = FileAccessGrantKind::ordinaryBookmark;
        bookmark = make(BookmarkCreationOption::none);
    }
    return FileAccessGrant(BatchRenameCore::UUID::random(), kind, std::move(bookmark), identity);
}

FileAccessGrant makeGrant(const FileBookmarking& bookmarks, const SecurityScopeAccessing& scope, const std::string& url,
                          const StableFileIdentity& identity) {
    // Declared before the return, so the scope closes only after the grant is built, and also when
    // bookmarkGrant throws.
    const ScopedSecurityAccess access(scope, url);
    return bookmarkGrant(bookmarks, url, identity);
}

} // namespace LQBatchRename::OperationPlanningSupport
