/*
 * Checks the manifest encoder against a second, independent construction of the same JSON. A
 * helper turns a manifest into a value tree and serialises it, and the test compares that text
 * with what encode() returns, once with the manifest's own time and once with a time passed in.
 * The stamped text is then decoded and compared with the manifest it came from, so both directions
 * are covered by one set of data.
 */
#include "App/Operation/Runtime/OperationBatchManifestV1.h"

#include "Packages/Support/CanonicalJSON.h"

#include <gtest/gtest.h>

#include <string>

using namespace LQBatchRename;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;

namespace {

// The manifest's document made as a tree of values and written by the generic canonical writer.
std::string encodedAsATree(const OperationBatchManifestV1& manifest, std::int64_t createdAt) {
    JSONArray items;
    for (const auto& item : manifest.items) {
        JSONObject encoded{{"is_directory", item.isDirectory},
                           {"item_id", item.itemID},
                           {"source_path", item.sourcePath},
                           {"target_name", item.targetName}};
        // An item without times has no "restore_times" key at all; an empty array here would
        // change the bytes and fail the comparison.
        if (!item.restoreTimes.empty()) {
            JSONArray times;
            for (const auto& time : item.restoreTimes) {
                times.emplace_back(JSONObject{{"kind", time.kind},
                                              {"nanoseconds", std::int64_t{time.nanoseconds}},
                                              {"seconds", time.seconds}});
            }
            encoded.emplace("restore_times", std::move(times));
        }
        // Device and inode appear together or not at all. Both are cast to the signed 64-bit
        // integer used for numbers in this tree, so an inode above the signed range would not keep
        // its value.
        if (item.identity) {
            encoded.emplace("device", static_cast<std::int64_t>(item.identity->device));
            encoded.emplace("inode", static_cast<std::int64_t>(item.identity->inode));
        }
        items.emplace_back(std::move(encoded));
    }
    // The time comes from the parameter, not from the manifest, so one unchanged manifest can give
    // the expected text for either stamp.
    JSONObject document{{"created_at_milliseconds", createdAt},
                        {"family", std::string(BatchRenameCore::rawValue(manifest.family))},
                        {"items", std::move(items)},
                        {"kind", manifest.kind == OperationBatchManifestV1::Kind::batch ? "batch" : "undo"},
                        {"plan_digest", manifest.planDigest},
                        {"request_id", manifest.requestID.uuidString()},
                        {"schema_version", std::int64_t{1}}};
    // These three keys are likewise left out when unset, not written as null.
    if (manifest.operationSpec) document.emplace("operation_spec", *manifest.operationSpec);
    if (manifest.undoOf) document.emplace("undo_of", manifest.undoOf->uuidString());
    if (manifest.resumesBatch) document.emplace("resumes_batch", manifest.resumesBatch->uuidString());
    return BatchRenameCore::encodeCanonicalJSON(document);
}

} // namespace

// A long list's record (its items written a block at a time on several threads) is, byte for byte,
// the canonical document of the whole manifest; the time it is stamped with replaces its own.
TEST(OperationBatchManifest, ALongListIsWrittenAsItsWholeCanonicalDocument) {
    OperationBatchManifestV1 manifest;
    manifest.kind = OperationBatchManifestV1::Kind::undo;
    manifest.requestID = *BatchRenameCore::UUID::parse("8f14e45f-ceea-467f-a0e6-5b3b2c1d9a10");
    manifest.undoOf = *BatchRenameCore::UUID::parse("11111111-2222-4333-8444-555555555555");
    manifest.resumesBatch = *BatchRenameCore::UUID::parse("66666666-7777-4888-9999-aaaaaaaaaaaa");
    manifest.family = AppOperationFamilyV1::attributes;
    manifest.operationSpec = JSONObject{{"fileProcessingMode", "inPlace"}, {"sequenceStep", std::int64_t{2}}};
    manifest.createdAtMilliseconds = 1'700'000'000'000;
    for (int n = 0; n < 9'000; ++n) {
        // The path has quotation marks, which JSON must escape, and non-ASCII text in both path
        // and name.
        OperationBatchManifestV1::Item item{"item-" + std::to_string(n), "/文件/\"报告\"/f" + std::to_string(n),
                                            "新 " + std::to_string(n) + ".txt", n % 5 == 0, {}, std::nullopt};
        // The divisors 5, 3 and 4 give every mix of directory, times and identity within each 60
        // items: item 0 has all three, item 1 none. From item 3 on, the creation seconds are
        // negative, a time before 1970.
        if (n % 3 == 0) item.restoreTimes = {{"modification", 1'600'000'000 + n, n * 1000}, {"creation", -n, 0}};
        // These inodes need more than 32 bits, so a narrowing in either direction would show.
        if (n % 4 == 0) item.identity = OperationBatchManifestV1::FileIdentity{2049, 9'000'000'000ULL + n};
        manifest.items.push_back(std::move(item));
    }

    EXPECT_EQ(manifest.encode(), encodedAsATree(manifest, manifest.createdAtMilliseconds));
    const std::string stamped = manifest.encode(42);
    EXPECT_EQ(stamped, encodedAsATree(manifest, 42));
    OperationBatchManifestV1 readBack = OperationBatchManifestV1::decode(stamped);
    EXPECT_EQ(readBack.createdAtMilliseconds, 42);
    // The stamp is the one intended difference, so putting the old time back lets the last
    // comparison cover every other field.
    readBack.createdAtMilliseconds = manifest.createdAtMilliseconds;
    EXPECT_EQ(readBack, manifest);
}
