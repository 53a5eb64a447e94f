/*
 * Converts the record of one written document to a JSON object and back under the same five keys,
 * with openability stored as its raw-value text.
 */
#include "Infrastructure/Documents/Contracts/DocumentResult.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

JSONValue DocumentResult::toJSON() const {
    return JSONObject{
        {"schemaVersion", schemaVersion},
        {"outputIdentity", outputIdentity},
        {"isJournalOwned", isJournalOwned},
        {"contentDigest", contentDigest},
        {"openability", std::string(BatchRenameCore::rawValue(openability))},
    };
}

// No member falls back to its default here, since each one is read through a required accessor.
// schemaVersion is kept as read, so comparing it with schemaVersionCurrent is up to the caller.
DocumentResult DocumentResult::fromJSON(const JSONValue& value, const std::string& path) {
    const BatchRenameCore::JSONObjectReader r(value, path);
    DocumentResult result;
    result.schemaVersion = r.requiredInt64("schemaVersion");
    result.outputIdentity = r.requiredString("outputIdentity");
    result.isJournalOwned = r.requiredBool("isJournalOwned");
    result.contentDigest = r.requiredString("contentDigest");
    result.openability = r.requiredEnum<DocumentOpenability>("openability");
    return result;
}

} // namespace LQBatchRename::Infrastructure
