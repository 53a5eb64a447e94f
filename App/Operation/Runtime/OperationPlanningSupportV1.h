#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class FileBookmarking;
class SecurityScopeAccessing;
} // namespace Infrastructure

// What every operation planner reads from an operation spec, and how it makes the grant of an item
// the user chose.
namespace OperationPlanningSupport {

// The operation spec's member `key`, or nothing when there is no spec or no such member.
const BatchRenameCore::JSONValue* member(const std::optional<BatchRenameCore::JSONObject>& spec, std::string_view key);
// The member `key` when it is a string, else nothing.
const std::string* stringMember(const std::optional<BatchRenameCore::JSONObject>& spec, std::string_view key);

// Throws AppOperationRuntimeErrorV1::duplicateItemID for the first identifier named twice: one
// identifier cannot name two prepared items.
void requireDistinctItemIDs(const std::vector<AppOperationSourceCandidateV1>& sources);

// `text` without white space and line breaks at both ends: the one trimming rule
// (Infrastructure::trimmedWhiteSpaceAndLineBreaks) that the workspace also applies.
std::string_view trimmed(std::string_view text);

// The access scope of `url`, open for the lifetime of this object when starting it answered true.
// Closing has nothing to report: an error while stopping is dropped, so it can never replace the
// result or the error of the work done inside.
class ScopedSecurityAccess {
public:
    ScopedSecurityAccess(const Infrastructure::SecurityScopeAccessing& scope, const std::string& url);
    ~ScopedSecurityAccess();
    ScopedSecurityAccess(const ScopedSecurityAccess&) = delete;
    ScopedSecurityAccess& operator=(const ScopedSecurityAccess&) = delete;

private:
    const Infrastructure::SecurityScopeAccessing& m_scope;
    std::string m_url;
    bool m_started;
};

// A fresh grant on `url` with `identity` as its expected identity: a security-scoped bookmark,
// else a plain one. The first failure is dropped; the plain bookmark's error is thrown.
// `canonicalPath`, when given, is `url` with its folder already resolved to its real path, which
// the bookmark maker then need not resolve again.
Infrastructure::FileAccessGrant bookmarkGrant(const Infrastructure::FileBookmarking& bookmarks, const std::string& url,
                                              const Infrastructure::StableFileIdentity& identity,
                                              const std::string* canonicalPath = nullptr);

// bookmarkGrant made while the access scope of `url` is open.
Infrastructure::FileAccessGrant makeGrant(const Infrastructure::FileBookmarking& bookmarks,
                                          const Infrastructure::SecurityScopeAccessing& scope, const std::string& url,
                                          const Infrastructure::StableFileIdentity& identity);

} // namespace OperationPlanningSupport

} // namespace LQBatchRename
