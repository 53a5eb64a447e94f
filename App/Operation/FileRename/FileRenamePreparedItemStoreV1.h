#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/PreparedRequestStoreV1.h"
#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Infrastructure/FileSystem/FileRenameExecutionPlan.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/ColdBytes.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/SHA256.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace LQBatchRename {

// The hand-over of the file rename road: the planner puts in, for every sealed preview, one
// prepared item per planned file together with the command's rule pipeline; the execution
// adapter reads an item and writes back where the file ended up; the guarded undo reads items and
// records the digest of the restored state; the fresh redo reads the source candidates, the
// pipeline and that digest. One per process, shared by reference; a request's entries go only
// when the runtime forgets the request (remove); once the request has run, only what its undo and
// redo read is kept (keepExecuted). Everything is in memory, except the kept items of an executed
// request that is no longer the newest of its feature (setAside): with a cold byte store they are
// kept there, and the first read of them brings them back into memory until the request is set
// aside again. Every operation is one step under the store's lock, so a reader sees either none
// or all of a preview's items together with its pipeline; the kept items are written and read
// back outside the lock.
class FileRenamePreparedItemStoreV1 {
public:
    // One planned file. Fields marked "planner" never change after planning, but for what
    // recordOutcome lets go of. Its source and final target references are its plan item's
    // (source_reference, final_target_reference): the plan holds them, and the item does not.
    struct Item {
        Infrastructure::FileAccessGrant grant;                  // planner: the source's grant
        std::string sourceURL;                                  // planner: where the grant resolved
        std::string targetURL;                                  // planner; adapter after a committed effect
        Infrastructure::StableFileIdentity expectedSourceIdentity; // planner
        Infrastructure::StableIdentityToken targetVolumeIdentity;  // planner: volume of the target's folder
        BatchRenameCore::DigestV1 expectedContentDigest;        // planner
        Infrastructure::FileRenameTransferMode transferMode = Infrastructure::FileRenameTransferMode::noOp; // planner
        Infrastructure::FileProcessingModeV1 processingMode = Infrastructure::FileProcessingModeV1::inPlace;  // planner
        Infrastructure::FileProcessingConflictPolicyV1 processingConflictPolicy =
            Infrastructure::FileProcessingConflictPolicyV1::noOverwrite;                                     // planner
        // planner: move/copy through a grant; the request's one grant, shared by its items
        std::shared_ptr<const Infrastructure::FileAccessGrant> destinationGrant;
        std::optional<Infrastructure::StableFileIdentity> committedIdentity;   // adapter: the file at targetURL

        bool isCommitted() const { return committedIdentity.has_value(); }
    };

    // The prepared files of one request, by plan item identifier.
    using ItemMap = std::map<std::string, Item, std::less<>>;

    class KeptItemTable;

    // What undo and redo read of one file of an executed request: where the file was and where the
    // batch left it, what it is and held, and how it was processed. Its source and final target
    // references are read from the executed plan, which holds them. The grant's bookmark, the
    // identities expected at planning and the transfer choices are not kept: nothing reads them
    // once the batch has run.
    struct KeptItem {
        BatchRenameCore::UUID grantID;
        std::string sourceURL;
        std::string targetURL;
        Infrastructure::FileObjectKind sourceKind = Infrastructure::FileObjectKind::unknown;
        Infrastructure::FileProcessingModeV1 processingMode = Infrastructure::FileProcessingModeV1::inPlace;

        static KeptItem of(const Item& item);
        // The item's expected content digest and committed identity (the file at targetURL), exactly
        // as they were prepared and recorded.
        BatchRenameCore::DigestV1 expectedContentDigest() const;
        std::optional<Infrastructure::StableFileIdentity> committedIdentity() const;

        friend bool operator==(const KeptItem&, const KeptItem&) = default;

    private:
        friend class FileRenamePreparedItemStoreV1::KeptItemTable;
        // A digest and every identity token are 64 lower-case hex characters (their types refuse
        // any other text): each is held as its 32 bytes.
        BatchRenameCore::SHA256Bytes m_digest{};
        std::array<BatchRenameCore::SHA256Bytes, 4> m_tokens{}; // volume, resource, document, generation
        std::uint8_t m_presentTokens = 0;                       // a bit per token
        bool m_committed = false;
        Infrastructure::FileObjectKind m_committedKind = Infrastructure::FileObjectKind::unknown;
    };

    // The kept items of one executed request, dense: one row of fixed size per item, sorted by
    // identifier; the identifiers and locations of all items in one text, each held as a
    // DenseText entry (an identifier written as a UUID as its 16 bytes, a source after the source
    // of the row before, a target after its own source); grants, digests and identity tokens in
    // lists of their own, where a value equal to the previous item's (such as the volume) is held
    // once and a row says only whether it holds a new one. Built in one pass when the request is
    // kept, so a kept batch is a few large allocations rather than several small ones per item.
    // Written out whole (appendTo) as its counts, its rows and its lists, each as it is held;
    // the blocks are counted again from the rows when it is read back (readFrom).
    class KeptItemTable {
    public:
        using mapped_type = KeptItem;

        KeptItemTable() = default;
        // The kept form of every item of `items`.
        explicit KeptItemTable(const ItemMap& items);

        std::size_t size() const { return m_rows.size(); }
        // The kept item of `itemID`; absent when the request had no such item.
        std::optional<KeptItem> find(std::string_view itemID) const;
        // Where the item of `itemID` was; absent when the request had no such item.
        std::optional<std::string> sourceURL(std::string_view itemID) const;

        // Appends the whole table to `out`.
        void appendTo(std::string& out) const;
        // The table `appendTo` wrote into `bytes`. Throws std::invalid_argument when `bytes` are
        // not such a table: cut short, with bytes left over, or with a row whose texts or values
        // lie outside what the table holds.
        static KeptItemTable readFrom(std::string_view bytes);

        friend bool operator==(const KeptItemTable&, const KeptItemTable&) = default;

    private:
        static constexpr std::uint32_t kNone = UINT32_MAX;
        // Rows come in blocks of this many. A block's first source shares nothing with the source
        // before it, and the block says where its rows' texts and values start, so reading a row
        // decodes or counts through at most this many rows.
        static constexpr std::size_t kBlockRows = 16;
        struct Block {
            std::uint32_t textOffset = 0;    // of the block's first row
            std::uint32_t grantsBefore = 0;  // how many grants the rows before the block hold
            std::uint32_t digestsBefore = 0; // how many digests
            std::uint32_t tokensBefore = 0;  // how many tokens
            std::array<std::uint32_t, 4> latestTokens{kNone, kNone, kNone, kNone}; // of each kind, before the block
            friend bool operator==(const Block&, const Block&) = default;
        };
        // 24 bytes. Texts 0, 1 and 2 are the identifier (sharing nothing), the source (after the
        // previous row's source) and the target (after this row's source); their own bytes follow
        // each other, row after row. A row's grant and digest are the previous row's unless it
        // holds a new one, put at the end of its list; each token it has is the latest one of its
        // kind unless it holds a new one.
        struct Row {
            std::array<std::uint32_t, 2> shared{}; // of texts 1 and 2
            std::array<std::uint32_t, 3> own{};
            std::uint8_t tails = 0;  // a DenseText::UUIDTail per text, 2 bits each
            std::uint8_t kinds = 0;  // the source's FileObjectKind, then the committed file's, 4 bits each
            std::uint8_t flags = 0;  // see kCommitted, kNewGrant, kNewDigest; the FileProcessingModeV1 in bits 0-1
            std::uint8_t tokens = 0; // per token kind (see kTokens): present in bits 0-3, new in bits 4-7

            Infrastructure::FileObjectKind sourceKind() const { return static_cast<Infrastructure::FileObjectKind>(kinds & 0x0f); }
            Infrastructure::FileObjectKind committedKind() const { return static_cast<Infrastructure::FileObjectKind>(kinds >> 4); }
            friend bool operator==(const Row&, const Row&) = default;
        };
        // Where a row's own text starts and which grant, digest and tokens it holds.
        struct Place {
            std::uint32_t textOffset = 0;
            std::uint32_t grant = 0;
            std::uint32_t digest = 0;
            std::array<std::uint32_t, 4> tokens{kNone, kNone, kNone, kNone};
        };

        Place place(std::size_t rowIndex) const;
        // The text `text` of the row into `buffer`, which holds the row's decoded text before it.
        void decode(std::string& buffer, const Row& row, std::uint32_t textOffset, std::size_t text) const;
        std::string source(std::size_t rowIndex) const;
        std::optional<std::size_t> rowIndex(std::string_view itemID) const;

        std::vector<Row> m_rows; // by identifier
        std::vector<Block> m_blocks;
        std::string m_text;
        std::vector<BatchRenameCore::UUID> m_grants;
        std::vector<BatchRenameCore::SHA256Bytes> m_digests;
        std::vector<BatchRenameCore::SHA256Bytes> m_tokens;
    };

    // Without a cold byte store every kept item stays in memory.
    explicit FileRenamePreparedItemStoreV1(std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore = nullptr);
    FileRenamePreparedItemStoreV1(const FileRenamePreparedItemStoreV1&) = delete;
    FileRenamePreparedItemStoreV1& operator=(const FileRenamePreparedItemStoreV1&) = delete;

    // Puts a sealed preview in: its items and the command's pipeline (before the per-item
    // sequence values), in one step, replacing both for that request. The undo state digest of the
    // request, if any, is kept.
    void storePreview(const BatchRenameCore::UUID& requestID, ItemMap items,
                      BatchRenameCore::RenameRulePipeline pipeline);

    // One prepared item of a request not yet kept as executed; absent when the request or the
    // item is unknown.
    std::optional<Item> item(const BatchRenameCore::UUID& requestID, std::string_view itemID) const;

    // A copy of all prepared items of a request not yet kept as executed (empty when the request
    // is unknown).
    ItemMap items(const BatchRenameCore::UUID& requestID) const;

    // What undo and redo read of one item, from the executed request's kept items or else from
    // its prepared ones; absent when the request or the item is unknown, and for every item of a
    // set-aside request whose kept items cannot be read back (as if they had been released).
    std::optional<KeptItem> keptItem(const BatchRenameCore::UUID& requestID, std::string_view itemID) const;

    // The request ran: its prepared items are replaced by their kept form (the pipeline and the
    // undo state digest stay). Nothing for an unknown request. Call it once no execution of the
    // request reads or writes its prepared items any more.
    void keepExecuted(const BatchRenameCore::UUID& requestID);

    // The executed request is no longer the newest of its feature: its kept items go to the cold
    // byte store and leave memory, unless they cannot be kept there. The first read of them
    // afterwards reads them back once and holds them in memory again until the next setAside,
    // which then only drops them again. Nothing without a cold byte store, for a request not kept
    // as executed, or when the request changed while its items were being written.
    void setAside(const BatchRenameCore::UUID& requestID);

    // Where a committed effect left the file: sets `targetURL` and `committedIdentity` of the item
    // and answers whether it existed. What only the effect itself read goes then, so that a long
    // batch holds less with every item it commits: the grant keeps its identifier, kind and
    // identity but no bookmark. Every other field keeps its planned value.
    bool recordOutcome(const BatchRenameCore::UUID& requestID, std::string_view itemID, std::string targetURL,
                       Infrastructure::StableFileIdentity committedIdentity);

    // The digest of the restored state, written when an undo of the request completed; replaces
    // an earlier one.
    void recordUndoState(const BatchRenameCore::UUID& requestID, BatchRenameCore::DigestV1 digest);

    std::optional<BatchRenameCore::RenameRulePipeline> pipeline(const BatchRenameCore::UUID& requestID) const;
    std::optional<BatchRenameCore::DigestV1> undoStateDigest(const BatchRenameCore::UUID& requestID) const;

    // The candidates for planning the request's items again, in the given order, each with the
    // prepared `sourceURL` and `isDirectory` false. Absent when the request has no items or no
    // pipeline, or when any identifier is unknown; an empty list for an empty list of identifiers
    // of a known request.
    std::optional<std::vector<AppOperationSourceCandidateV1>>
    sourceCandidates(const BatchRenameCore::UUID& requestID, const std::vector<std::string>& itemIDs) const;

    // Forgets everything of the request (items prepared or kept, in memory or set aside, pipeline,
    // undo state digest); nothing for an unknown one.
    void remove(const BatchRenameCore::UUID& requestID);

    // How many requests have prepared items.
    std::size_t requestCount() const;

private:
    // An executed request: its kept items in memory, on the cold byte store, or both (read back
    // since the last setAside), and its pipeline.
    struct KeptRequest {
        std::shared_ptr<const KeptItemTable> items;                   // null while set aside and not read back
        std::shared_ptr<const BatchRenameCore::ColdBytes> setAsideItems; // the items written out, once set aside
        BatchRenameCore::RenameRulePipeline pipeline;
    };

    // The kept items of an executed request, read back from the cold byte store when they are
    // not in memory; null for a request not kept as executed.
    std::shared_ptr<const KeptItemTable> keptItems(const BatchRenameCore::UUID& requestID) const;

    const std::shared_ptr<BatchRenameCore::ColdByteStore> m_coldStore;
    PreparedRequestStoreV1<ItemMap, BatchRenameCore::RenameRulePipeline> m_store; // the items with their pipeline
    // Executed requests. A request moves here from m_store whole: it is put here before it leaves
    // m_store, and readers look here first. Set-aside items are read back into it under m_keptMutex
    // but read outside it.
    mutable std::mutex m_keptMutex;
    mutable std::unordered_map<BatchRenameCore::UUID, KeptRequest> m_kept;
    mutable std::mutex m_undoMutex;
    std::unordered_map<BatchRenameCore::UUID, BatchRenameCore::DigestV1> m_undoStateDigests;
};

} // namespace LQBatchRename
