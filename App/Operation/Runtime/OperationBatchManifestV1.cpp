/*
 * Writes a batch manifest as canonical JSON and reads it back. Encoding has two steps:
 * encodeAfterCreationTime() produces the text from the family member to the closing brace, and
 * withCreationTime() puts the opening brace and the time in front, so the time can be settled
 * last. encode() runs both over the manifest's own items, handed over as views. decode() takes a
 * document apart member by member and throws on a missing required one or a wrong type instead of
 * substituting a default.
 */
#include "App/Operation/Runtime/OperationBatchManifestV1.h"

#include "App/Operation/Rename/RenamePlanningSupportV1.h"

#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/PartsInOrder.h"

#include <stdexcept>

namespace LQBatchRename {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

namespace {

// decode() accepts this number alone, so raising it makes manifests already on disk unreadable.
constexpr std::int64_t kBatchManifestSchemaVersion = 1;

// The reference points into the object, which must outlive its use.
const JSONValue& manifestMember(const JSONObject& object, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end()) throw std::invalid_argument("manifest-manifestMember-missing");
    return found->second;
}

const std::string& manifestStringMember(const JSONObject& object, const std::string& key) {
    const JSONValue& value = manifestMember(object, key);
    if (!value.isString()) throw std::invalid_argument("manifest-manifestMember-type");
    return value.asString();
}

// A string that does not parse as a UUID is reported like a value of the wrong type.
BatchRenameCore::UUID manifestUUIDMember(const JSONObject& object, const std::string& key) {
    const auto id = BatchRenameCore::UUID::parse(manifestStringMember(object, key));
    if (!id) throw std::invalid_argument("manifest-manifestMember-type");
    return *id;
}

} // namespace

std::string OperationBatchManifestV1::folder() const {
    if (items.empty()) return {};
    // Creation's one source is the folder it creates in; the other families list items in folders.
    if (family == AppOperationFamilyV1::createFiles || family == AppOperationFamilyV1::createFolders) {
        return items.front().sourcePath;
    }
    return Infrastructure::ProcessingPaths::parent(items.front().sourcePath);
}

bool OperationBatchManifestV1::renamesInPlace() const {
    // Families other than the two renames answer false whatever their settings hold.
    if (family != AppOperationFamilyV1::fileRename && family != AppOperationFamilyV1::folderRename) return false;
    // Read as the planners read it, so the batch is judged by the mode it ran under.
    return RenamePlanningSupport::readMode(operationSpec) == Infrastructure::FileProcessingModeV1::inPlace;
}

std::string OperationBatchManifestV1::encode() const { return encode(createdAtMilliseconds); }

std::string OperationBatchManifestV1::encode(std::int64_t createdAt) const {
    // The views point into this manifest's items, which is enough because they are used only until
    // encodeAfterCreationTime() returns.
    return withCreationTime(createdAt, encodeAfterCreationTime(items.size(), [this](std::size_t i) {
        const Item& item = items[i];
        return ItemView{item.itemID, item.sourcePath, item.targetName, item.isDirectory, &item.restoreTimes,
                        item.identity ? &*item.identity : nullptr};
    }));
}

// The result begins with a comma and is not JSON until withCreationTime() completes it. itemAt is
// called twice for each index, first for the size and then while writing, possibly from several
// threads, so it must tolerate concurrent calls and give the same item both times.
std::string OperationBatchManifestV1::encodeAfterCreationTime(std::size_t count,
                                                              const std::function<ItemView(std::size_t)>& itemAt) const {
    // Written member by member in the canonical order (names sorted), one item at a time, so that a
    // large batch never has its whole document as a tree of values in memory; a long list's items
    // on several threads at once.
    using BatchRenameCore::appendCanonicalJSON;
    // Room for the whole document at once (its texts, each item's names and marks, and the creation
    // time put in front later), so that a long list's text is not copied again as it grows.
    std::size_t estimate = 512;
    for (std::size_t i = 0; i < count; ++i) {
        const ItemView item = itemAt(i);
        // An item with a 36-byte identifier, a 100-byte path, a 20-byte name and two restore times
        // counts as 36 + 100 + 20 + 80 + 160 = 396. A low estimate costs a reallocation, not
        // correctness.
        estimate += item.itemID.size() + item.sourcePath.size() + item.targetName.size() + 80 +
                    80 * (item.restoreTimes ? item.restoreTimes->size() : 0);
    }
    std::string out;
    out.reserve(estimate);
    // The time can be put in front because created_at_milliseconds sorts before family. The
    // members below are ordered by hand, so a new one has to go at its sorted place.
    out += ",\"family\":";
    appendCanonicalJSON(out, JSONValue(std::string(BatchRenameCore::rawValue(family))));
    out += ",\"items\":[";
    constexpr std::size_t itemsPerBlock = 1024;
    BatchRenameCore::writePartsInOrder(
        count, itemsPerBlock,
        [&itemAt](std::size_t first, std::size_t last, std::string& block) {
            for (std::size_t i = first; i < last; ++i) {
                const ItemView item = itemAt(i);
                // i counts over the whole list, not the block, so only the first item goes without
                // a comma. Item 1024 opens the second block with one, and the blocks join without
                // further separators.
                if (i > 0) block += ',';
                JSONObject encoded{{"is_directory", item.isDirectory},
                                   {"item_id", std::string(item.itemID)},
                                   {"source_path", std::string(item.sourcePath)},
                                   {"target_name", std::string(item.targetName)}};
                // An empty list is left out, and decode() turns a missing member into an empty
                // list, so the item compares equal after a round trip.
                if (item.restoreTimes && !item.restoreTimes->empty()) {
                    BatchRenameCore::JSONArray times;
                    for (const RestoreTime& time : *item.restoreTimes) {
                        times.emplace_back(JSONObject{{"kind", time.kind},
                                                      {"nanoseconds", std::int64_t{time.nanoseconds}},
                                                      {"seconds", time.seconds}});
                    }
                    encoded.emplace("restore_times", std::move(times));
                }
                if (item.identity) {
                    // Unsigned values are stored through a signed integer and cast back by
                    // decode(). An inode of 2^63 + 5 is written as -9223372036854775803 and
                    // returns unchanged.
                    encoded.emplace("device", static_cast<std::int64_t>(item.identity->device));
                    encoded.emplace("inode", static_cast<std::int64_t>(item.identity->inode));
                }
                appendCanonicalJSON(block, JSONValue(std::move(encoded)));
            }
        },
        [&out](std::string_view text) { out += text; });
    out += "],\"kind\":";
    appendCanonicalJSON(out, JSONValue(kind == Kind::batch ? "batch" : "undo"));
    // Absent means the member is not written at all; an empty settings object is still written, so
    // decode() keeps the two apart.
    if (operationSpec) {
        out += ",\"operation_spec\":";
        appendCanonicalJSON(out, JSONValue(*operationSpec));
    }
    out += ",\"plan_digest\":";
    appendCanonicalJSON(out, JSONValue(planDigest));
    out += ",\"request_id\":";
    appendCanonicalJSON(out, JSONValue(requestID.uuidString()));
    if (resumesBatch) {
        out += ",\"resumes_batch\":";
        appendCanonicalJSON(out, JSONValue(resumesBatch->uuidString()));
    }
    out += ",\"schema_version\":";
    appendCanonicalJSON(out, JSONValue(kBatchManifestSchemaVersion));
    if (undoOf) {
        out += ",\"undo_of\":";
        appendCanonicalJSON(out, JSONValue(undoOf->uuidString()));
    }
    out += '}';
    return out;
}

// For a time of 5 the text starts {"created_at_milliseconds":5,"family": and goes on from there.
// It is taken by value, so a caller can move it in and keep the reserved space.
std::string OperationBatchManifestV1::withCreationTime(std::int64_t createdAt, std::string encodedAfterCreationTime) {
    std::string head = "{\"created_at_milliseconds\":";
    BatchRenameCore::appendCanonicalJSON(head, JSONValue(createdAt));
    // In place when the text has room for it (encodeAfterCreationTime leaves some).
    encodedAfterCreationTime.insert(0, head);
    return encodedAfterCreationTime;
}

OperationBatchManifestV1 OperationBatchManifestV1::decode(std::string_view bytes) {
    const JSONValue document = BatchRenameCore::parseJSON(bytes);
    if (!document.isObject()) throw std::invalid_argument("manifest-not-object");
    const JSONObject& object = document.asObject();
    // Checked ahead of the other members, so a document of another version fails as such and not
    // over some member it lacks.
    const JSONValue& version = manifestMember(object, "schema_version");
    if (!version.isInteger() || version.asInteger() != kBatchManifestSchemaVersion) throw std::invalid_argument("manifest-version");

    OperationBatchManifestV1 manifest;
    const std::string& kind = manifestStringMember(object, "kind");
    // Has to come first: the choice below would take any other word for an undo.
    if (kind != "batch" && kind != "undo") throw std::invalid_argument("manifest-kind");
    manifest.kind = kind == "batch" ? Kind::batch : Kind::undo;
    manifest.requestID = manifestUUIDMember(object, "request_id");
    manifest.planDigest = manifestStringMember(object, "plan_digest");
    const auto family = BatchRenameCore::fromRawValue<AppOperationFamilyV1>(manifestStringMember(object, "family"));
    if (!family) throw std::invalid_argument("manifest-family");
    manifest.family = *family;
    const JSONValue& created = manifestMember(object, "created_at_milliseconds");
    if (!created.isInteger()) throw std::invalid_argument("manifest-manifestMember-type");
    manifest.createdAtMilliseconds = created.asInteger();
    // These two may be missing, but one that is present must hold a UUID; a null throws.
    if (object.contains("undo_of")) manifest.undoOf = manifestUUIDMember(object, "undo_of");
    if (object.contains("resumes_batch")) manifest.resumesBatch = manifestUUIDMember(object, "resumes_batch");
    if (const auto found = object.find("operation_spec"); found != object.end()) {
        if (!found->second.isObject()) throw std::invalid_argument("manifest-manifestMember-type");
        manifest.operationSpec = found->second.asObject();
    }
    const JSONValue& items = manifestMember(object, "items");
    if (!items.isArray()) throw std::invalid_argument("manifest-manifestMember-type");
    manifest.items.reserve(items.asArray().size());
    for (const JSONValue& value : items.asArray()) {
        if (!value.isObject()) throw std::invalid_argument("manifest-manifestMember-type");
        const JSONObject& item = value.asObject();
        const JSONValue& directory = manifestMember(item, "is_directory");
        if (!directory.isBoolean()) throw std::invalid_argument("manifest-manifestMember-type");
        // Positional, in the order Item declares its members; a field inserted there shifts these
        // values.
        Item decoded{manifestStringMember(item, "item_id"), manifestStringMember(item, "source_path"),
                     manifestStringMember(item, "target_name"), directory.asBoolean(), {}, std::nullopt};
        if (const auto times = item.find("restore_times"); times != item.end()) {
            if (!times->second.isArray()) throw std::invalid_argument("manifest-manifestMember-type");
            for (const JSONValue& time : times->second.asArray()) {
                if (!time.isObject()) throw std::invalid_argument("manifest-manifestMember-type");
                const JSONValue& seconds = manifestMember(time.asObject(), "seconds");
                const JSONValue& nanoseconds = manifestMember(time.asObject(), "nanoseconds");
                // The range check also guards the narrowing to 32 bits below: 4294967296 would
                // otherwise come out as 0.
                if (!seconds.isInteger() || !nanoseconds.isInteger() || nanoseconds.asInteger() < 0 ||
                    nanoseconds.asInteger() > 999'999'999) {
                    throw std::invalid_argument("manifest-manifestMember-type");
                }
                decoded.restoreTimes.push_back({manifestStringMember(time.asObject(), "kind"), seconds.asInteger(),
                                                static_cast<std::int32_t>(nanoseconds.asInteger())});
            }
        }
        // Either half alone throws, because the lookup of the other fails; an item ends up with a
        // whole identity or none.
        if (item.contains("device") || item.contains("inode")) {
            const JSONValue& device = manifestMember(item, "device");
            const JSONValue& inode = manifestMember(item, "inode");
            if (!device.isInteger() || !inode.isInteger()) throw std::invalid_argument("manifest-manifestMember-type");
            decoded.identity = FileIdentity{static_cast<std::uint64_t>(device.asInteger()), static_cast<std::uint64_t>(inode.asInteger())};
        }
        manifest.items.push_back(std::move(decoded));
    }
    return manifest;
}

} // namespace LQBatchRename
