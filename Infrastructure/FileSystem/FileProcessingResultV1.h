#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {

// How one processed item ended.
enum class FileProcessingItemStateV1 { committed, conflict, permission, recoveryRequired, cancelled, failed };

inline constexpr std::array kFileProcessingItemStateV1Raw{
    std::pair{FileProcessingItemStateV1::committed, std::string_view{"committed"}},
    std::pair{FileProcessingItemStateV1::conflict, std::string_view{"conflict"}},
    std::pair{FileProcessingItemStateV1::permission, std::string_view{"permission"}},
    std::pair{FileProcessingItemStateV1::recoveryRequired, std::string_view{"recovery-required"}},
    std::pair{FileProcessingItemStateV1::cancelled, std::string_view{"cancelled"}},
    std::pair{FileProcessingItemStateV1::failed, std::string_view{"failed"}},
};

struct FileProcessingItemResultV1 {
    std::string itemID;
    FileProcessingItemStateV1 state = FileProcessingItemStateV1::failed;
    std::optional<std::string> finalName; // the name the item bears after a committed execution
    std::optional<std::string> errorCode;

    // {"itemID","state","finalName","errorCode"}; absent values left out. Decoding requires
    // "itemID" and "state" (DecodingError; an unknown state is dataCorrupted).
    BatchRenameCore::JSONValue toJSON() const;
    static FileProcessingItemResultV1 fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const FileProcessingItemResultV1&, const FileProcessingItemResultV1&) = default;
};

enum class FileProcessingBatchStateV1 { succeeded, partial, cancelled, recoveryRequired };

inline constexpr std::array kFileProcessingBatchStateV1Raw{
    std::pair{FileProcessingBatchStateV1::succeeded, std::string_view{"succeeded"}},
    std::pair{FileProcessingBatchStateV1::partial, std::string_view{"partial"}},
    std::pair{FileProcessingBatchStateV1::cancelled, std::string_view{"cancelled"}},
    std::pair{FileProcessingBatchStateV1::recoveryRequired, std::string_view{"recovery-required"}},
};

struct FileProcessingBatchResultV1 {
    BatchRenameCore::UUID batchID;
    FileProcessingBatchStateV1 state = FileProcessingBatchStateV1::recoveryRequired;
    std::vector<FileProcessingItemResultV1> items;
    bool undoAvailable = false;

    // {"batchID" (upper-case UUID text),"state","items","undoAvailable"}, all four required.
    BatchRenameCore::JSONValue toJSON() const;
    static FileProcessingBatchResultV1 fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const FileProcessingBatchResultV1&, const FileProcessingBatchResultV1&) = default;
};

// What the journal is told about an item.
enum class FileProcessingJournalEventV1 {
    executing, committed, conflict, permission, recoveryRequired, cancelled, failed, undone
};

inline constexpr std::array kFileProcessingJournalEventV1Raw{
    std::pair{FileProcessingJournalEventV1::executing, std::string_view{"executing"}},
    std::pair{FileProcessingJournalEventV1::committed, std::string_view{"committed"}},
    std::pair{FileProcessingJournalEventV1::conflict, std::string_view{"conflict"}},
    std::pair{FileProcessingJournalEventV1::permission, std::string_view{"permission"}},
    std::pair{FileProcessingJournalEventV1::recoveryRequired, std::string_view{"recovery-required"}},
    std::pair{FileProcessingJournalEventV1::cancelled, std::string_view{"cancelled"}},
    std::pair{FileProcessingJournalEventV1::failed, std::string_view{"failed"}},
    std::pair{FileProcessingJournalEventV1::undone, std::string_view{"undone"}},
};

// The journal of file processing batches. Every operation may throw.
class FileProcessingJournalV1 {
public:
    virtual ~FileProcessingJournalV1() = default;
    // Once, before the first item; item identifiers in plan order.
    virtual void prepare(const BatchRenameCore::UUID& batchID, const BatchRenameCore::DigestV1& previewDigest,
                         const std::vector<std::string>& itemIDs) = 0;
    virtual void record(const BatchRenameCore::UUID& batchID, const std::string& itemID,
                        FileProcessingJournalEventV1 event) = 0;
    // Once, after the last item.
    virtual void finish(const BatchRenameCore::UUID& batchID, FileProcessingBatchStateV1 state) = 0;
};

// The journal that keeps nothing and never fails.
class NoopFileProcessingJournalV1 final : public FileProcessingJournalV1 {
public:
    void prepare(const BatchRenameCore::UUID&, const BatchRenameCore::DigestV1&, const std::vector<std::string>&) override {}
    void record(const BatchRenameCore::UUID&, const std::string&, FileProcessingJournalEventV1) override {}
    void finish(const BatchRenameCore::UUID&, FileProcessingBatchStateV1) override {}
};

// The failed-only retry's refusals.
struct FileProcessingRetryErrorV1 : BatchRenameCore::LQError {
    enum class Case { previewMustBeRegenerated, noFailedItems };
    Case kind = Case::noFailedItems;

    FileProcessingRetryErrorV1() = default;
    explicit FileProcessingRetryErrorV1(Case k) : kind(k) {}
    const char* what() const noexcept override;
    friend bool operator==(const FileProcessingRetryErrorV1&, const FileProcessingRetryErrorV1&) = default;
};

// The executor's error type. Neither execute nor undo throws it: both report every failure in
// their result; it exists for callers that turn a missing undo into an error of their own.
struct FileProcessingExecutionErrorV1 : BatchRenameCore::LQError {
    enum class Case { undoUnavailable };
    Case kind = Case::undoUnavailable;
    const char* what() const noexcept override { return "undoUnavailable"; }
    friend bool operator==(const FileProcessingExecutionErrorV1&, const FileProcessingExecutionErrorV1&) = default;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileProcessingItemStateV1> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileProcessingItemStateV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileProcessingBatchStateV1> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileProcessingBatchStateV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileProcessingJournalEventV1> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileProcessingJournalEventV1Raw;
};
