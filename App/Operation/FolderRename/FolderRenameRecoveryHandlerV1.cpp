/*
 * Undoes a finished folder-rename request by turning its result, plan and prepared items into undo
 * records and running them through the core's guarded executor. The handler joins the plan items
 * that the result marks as undo-eligible with their prepared items, orders them by path length,
 * and gives each a record plus two bindings, one for the renamed place and one for the old. The
 * bridge is passed to the executor as both of its ports, so looking at a folder and changing it
 * share the same bindings and the same relocation index. That index has to exist before the first
 * folder moves, which is why inspecting also builds it. The executor's report finally becomes a
 * new result envelope tied to the original plan digest and journal reference.
 */
#include "App/Operation/FolderRename/FolderRenameRecoveryHandlerV1.h"

#include "App/Operation/FolderRename/DirectoryIdentityEvidenceDigestV1.h"
#include "App/Operation/Rename/RenameIdentityTextV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/VerifiedCopyRemovalV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/GuardedUndoExecutorV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UnicodeText.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <set>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::DigestV1;
using BatchRenameCore::GuardedUndoItemStateV1;
using BatchRenameCore::RecoveryObjectSnapshotV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::StableOutcomeIDV1;
using BatchRenameCore::UUID;
using Item = FolderRenamePreparedItemStoreV1::Item;

namespace {

// An absent field and an empty one both give nothing, so undo() can drop an incomplete plan item
// with one test. The text is copied out of the view and does not depend on the plan's storage.
std::optional<std::string> nonEmptyString(const BatchRenameCore::BatchPlanItemV1& item, const std::string& key) {
    const std::optional<std::string_view> text = item.stringField(key);
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

// The volume and the stable identity text, when the identity carries both.
std::optional<std::pair<std::string, std::string>> identityTexts(const StableFileIdentity& identity) {
    // undo() runs this on the recorded identity and snapshot() on the one read now, so the
    // expected and the found object carry their texts in the same form.
    const std::string stable = renameIdentityText(identity);
    if (!identity.volume || stable.empty()) return std::nullopt;
    return std::pair{identity.volume->rawValue(), stable};
}

// The open folder at `path` (its last component not followed), closed when it goes.
ScopedDescriptor openFolder(FileSystemCalling& calls, const std::string& path) {
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // from leaking into a program executed meanwhile.
    ScopedDescriptor folder(calls, calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!folder.valid()) throw std::system_error(errno, std::system_category(), "open folder");
    return folder;
}

// One folder that can be put back. The plan pointer is borrowed from the plan given to undo(), so
// an element must not outlive that call, while the item is a copy of its own.
struct WorkElement {
    const BatchRenameCore::BatchPlanItemV1* plan;
    Item item;
    std::string currentReference;
    std::string restoredReference;
};

} // namespace

// --- the bridge ------------------------------------------------------------------------------

FolderRenameUndoBridge::FolderRenameUndoBridge(std::map<std::string, Binding, std::less<>> bindings,
                                               FolderRenamePreparedItemStoreV1::ItemMap siblings,
                                               std::shared_ptr<const FileIdentityReading> identityReader,
                                               FileSystemCalling& calls,
                                               std::shared_ptr<const NoOverwriteFileSystemEffecting> renameEffect)
    : m_bindings(std::move(bindings)), m_siblings(std::move(siblings)), m_identityReader(std::move(identityReader)),
      m_calls(&calls), m_renameEffect(std::move(renameEffect)) {
    // Unlike the reader below, the effect has no default to fall back on, and apply() dereferences
    // it for every folder that was moved rather than copied.
    assert(m_renameEffect);
    if (!m_identityReader) m_identityReader = std::make_shared<LinuxFileIdentityReader>();
}

// Every later call returns the index built first, even after folders have moved, because one
// rebuilt midway would be taken from a half-restored tree. If building throws, the cache stays
// empty and the next call tries again.
const FolderRenameLivePathV1::RelocationIndex& FolderRenameUndoBridge::relocations() const {
    if (!m_relocations) m_relocations = FolderRenameLivePathV1::RelocationIndex::of(m_siblings, *m_calls);
    return *m_relocations;
}

// Tries the recorded place first and the relocation index only when no folder is there. For
// example, if /a/x became /a/y and /a became /b, the recorded target /a/y is gone and the folder
// is looked for at /b/y.
std::string FolderRenameUndoBridge::resolvedURL(const Binding& binding) const {
    const Item& item = binding.item;
    if (binding.location == Location::target) {
        const std::string canonical = CanonicalFileURLV1::resolve(item.targetURL, *m_calls);
        if (FolderRenameLivePathV1::existingDirectory(canonical, *m_calls)) return canonical;
        return relocations().relocatingCanonical(canonical, binding.itemID);
    }
    // After a move the old place is normally vacant, so the fallback decides; after a copy the
    // source is normally still there and is returned directly. The fallback starts from the
    // recorded source URL, not from the live one tried here.
    const std::string canonical = CanonicalFileURLV1::resolve(item.liveSourceURL.value_or(item.sourceURL), *m_calls);
    if (FolderRenameLivePathV1::existingDirectory(canonical, *m_calls)) return canonical;
    return relocations().relocating(item.sourceURL, binding.itemID, *m_calls);
}

std::optional<RecoveryObjectSnapshotV1> FolderRenameUndoBridge::snapshot(const std::string& reference) {
    const auto found = m_bindings.find(reference);
    if (found == m_bindings.end()) return std::nullopt;
    // Called only for its effect of filling the cache. resolvedURL() asks for the index just when
    // a recorded place is missing, so without this line it might first be built after a folder had
    // already gone back.
    relocations(); // as recorded, before the first change of the undo
    const Binding& binding = found->second;
    const std::string url = resolvedURL(binding);
    if (!FolderRenameLivePathV1::existingDirectory(url, *m_calls)) return std::nullopt;
    const StableFileIdentity identity = m_identityReader->identity(url);
    const auto texts = identityTexts(identity);
    if (!texts) return std::nullopt;
    // A copy is digested over its tree, so changed contents show up. For a moved folder the digest
    // takes no path, so it says nothing about the contents, and the volume and identity texts have
    // to tell the folder apart.
    const DigestV1 content = binding.item.processingMode == FileProcessingModeV1::copyToFolder
                                 ? LinuxDirectoryContentDigestV1::digest(url, *m_calls)
                                 : DirectoryIdentityEvidenceDigestV1::digest();
    return RecoveryObjectSnapshotV1(reference, texts->first, texts->second, content, true, std::nullopt);
}

void FolderRenameUndoBridge::apply(const BatchRenameCore::UndoAuthorizationV1& authorization) {
    const auto refuse = [&] { return AppOperationRuntimeErrorV1::undoUnavailable(authorization.journalID); };
    const auto* rename = authorization.mutation.ifRename();
    if (!rename) throw refuse();
    const auto current = m_bindings.find(rename->currentReference);
    const auto restored = m_bindings.find(rename->restoredReference);
    // Both references must lead to the two ends of one item: the current one to its target, the
    // restored one to its source. Without a committed identity there would be nothing to hold the
    // folder against when it is moved or removed.
    if (current == m_bindings.end() || restored == m_bindings.end() || current->second.location != Location::target ||
        restored->second.location != Location::source || current->second.itemID != restored->second.itemID ||
        ProcessingPaths::standardized(current->second.item.sourceURL) != ProcessingPaths::standardized(restored->second.item.sourceURL) ||
        !current->second.item.committedIdentity) {
        throw refuse();
    }
    const Item& item = current->second.item;
    const StableFileIdentity& committed = *item.committedIdentity;
    const std::string from = resolvedURL(current->second);
    const std::string to = resolvedURL(restored->second);
    // Both places resolve to one path, so there is nothing to move, and returning normally keeps
    // this from counting as a refusal.
    if (from == to) return;

    if (item.processingMode == FileProcessingModeV1::copyToFolder) {
        // A copy: the source never moved. Only the very copy, with the content it was made with,
        // is removed: taken aside, proven and removed through the folder that holds it.
        const ScopedDescriptor folder = openFolder(*m_calls, ProcessingPaths::parent(from));
        // Only a refusal by the removal is translated, so that its item state reaches the
        // executor. Other errors, including a failure to open the parent folder above, pass
        // through unchanged.
        try {
            VerifiedCopyRemovalV1::remove(*m_calls, *m_identityReader, folder.get(),
                                          ProcessingPaths::lastComponent(from), committed, item.expectedContentDigest, true);
        } catch (const CopyRemovalRefusalV1& refusal) {
            throw BatchRenameCore::UndoApplicationRefusalV1(refusal.undoItemState());
        }
        return;
    }

    // The committed identity travels with the freshly resolved path, so the move is bound to the
    // folder the rename left and not just to its name. The no-overwrite policy protects whatever
    // may have taken the old name since.
    const NoOverwriteMoveOutcome outcome =
        m_renameEffect->move(NoOverwriteMoveRequest{AuthorizedFileResource{item.grant.id(), from, committed}, to, committed,
                                           ConflictPolicy::noOverwrite, std::nullopt, std::nullopt, std::nullopt});
    // A reverse move that landed but could not be proven at the old place is still done.
    if (!outcome.landed()) throw refuse();
}

// --- the handler -----------------------------------------------------------------------------

FolderRenameRecoveryHandlerV1::FolderRenameRecoveryHandlerV1(std::shared_ptr<FolderRenamePreparedItemStoreV1> itemStore,
                                                             std::shared_ptr<const FileIdentityReading> identityReader,
                                                             FileSystemCalling& calls,
                                                             std::shared_ptr<const NoOverwriteFileSystemEffecting> renameEffect)
    : m_itemStore(std::move(itemStore)), m_identityReader(std::move(identityReader)), m_calls(&calls),
      m_renameEffect(std::move(renameEffect)) {
    assert(m_renameEffect);
    if (!m_identityReader) m_identityReader = std::make_shared<LinuxFileIdentityReader>();
}

// Each throw of unavailable() comes before the executor starts, so a request refused that way has
// had no folder moved or removed.
BatchRenameCore::ResultEnvelopeV1 FolderRenameRecoveryHandlerV1::undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                                                      const BatchRenameCore::BatchPlanV1& originalPlan,
                                                                      const BatchRenameCore::ResultEnvelopeV1& result) {
    const auto unavailable = [&] { return AppOperationRuntimeErrorV1::undoUnavailable(originalRequest.requestID()); };
    if (originalRequest.operation() != "rename-folder") throw unavailable();

    constexpr std::string_view prefix = "journal:";
    const auto& journalRef = result.journalRef();
    if (!journalRef || !journalRef->starts_with(prefix)) throw unavailable();
    // The prefix has 8 characters, so the text from index 8 on must parse as a UUID.
    const std::optional<UUID> journalID = UUID::parse(std::string_view(*journalRef).substr(prefix.size()));
    if (!journalID) throw unavailable();

    std::set<std::string, std::less<>> eligible;
    for (const auto& resultItem : result.items()) {
        if (resultItem.undoEligible()) eligible.insert(resultItem.itemID());
    }
    // Keeps plan order, which later settles ties between paths of equal length. The pointers refer
    // to the caller's plan.
    std::vector<const BatchRenameCore::BatchPlanItemV1*> kept;
    for (const auto& planItem : originalPlan.items()) {
        if (eligible.contains(planItem.itemID())) kept.push_back(&planItem);
    }
    if (kept.empty()) throw unavailable();

    // Holds the request's other prepared items too, not just the eligible ones. The whole map goes
    // to the bridge, where a folder that is not being undone can still explain why a path below it
    // has moved.
    FolderRenamePreparedItemStoreV1::ItemMap prepared = m_itemStore->items(originalRequest.requestID());

    std::vector<WorkElement> elements;
    for (const auto* planItem : kept) {
        const auto found = prepared.find(planItem->itemID());
        // An item skipped in this loop gets no record, so the executor never sees it and the
        // returned counts leave it out.
        if (found == prepared.end()) continue;
        const Item& item = found->second;
        if (!item.committedIdentity || !identityTexts(*item.committedIdentity)) continue;
        auto current = nonEmptyString(*planItem, "final_target_reference");
        auto restoredReference = nonEmptyString(*planItem, "source_reference");
        if (!current || !restoredReference) continue;
        elements.push_back({planItem, item, std::move(*current), std::move(*restoredReference)});
    }

    // Shortest old path first; the guarded undo applies the highest sequence first, so the
    // deepest folder goes back before the folder that holds it.
    std::vector<std::size_t> lengths;
    // Lengths are computed once, as the sort compares them repeatedly. A folder's path is always
    // shorter than the paths inside it, so length alone puts parents before children.
    lengths.reserve(elements.size());
    for (const auto& element : elements) lengths.push_back(BatchRenameCore::UnicodeText::graphemeCount(element.item.sourceURL));
    std::vector<std::size_t> order(elements.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // With /a/b, /a and /c in plan order the lengths are 4, 2 and 2, giving the order 1, 2, 0. So
    // /a/b gets sequence 2, the highest, and is undone first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });

    std::vector<BatchRenameCore::UndoRecordV1> records;
    std::map<std::string, FolderRenameUndoBridge::Binding, std::less<>> bindings;
    for (std::size_t position = 0; position < order.size(); ++position) {
        const WorkElement& element = elements[order[position]];
        // The result holds a value here, because elements without both identity texts were dropped
        // above.
        const auto texts = *identityTexts(*element.item.committedIdentity);
        // Describes the folder as the rename left it, for comparison with what snapshot() finds.
        // The digest recorded at commit wins, and the one expected beforehand stands in when none
        // was recorded.
        RecoveryObjectSnapshotV1 expected(element.currentReference, texts.first, texts.second,
                                          element.item.committedContentDigest.value_or(element.item.expectedContentDigest),
                                          true, std::nullopt);
        records.emplace_back(*journalID, static_cast<std::int64_t>(position), element.plan->itemID(), std::move(expected),
                             BatchRenameCore::UndoMutationV1::renameMutation(element.currentReference, element.restoredReference));
        const std::string& itemID = element.plan->itemID();
        // If two items share a reference, the later binding replaces the earlier. apply() then
        // refuses the record whose two references no longer belong to the same item.
        bindings.insert_or_assign(element.currentReference,
                                  FolderRenameUndoBridge::Binding{itemID, element.item, FolderRenameUndoBridge::Location::target});
        bindings.insert_or_assign(element.restoredReference,
                                  FolderRenameUndoBridge::Binding{itemID, element.item, FolderRenameUndoBridge::Location::source});
    }
    if (records.empty()) throw unavailable();

    // Bindings and prepared items are moved into the bridge and must not be used after this line.
    FolderRenameUndoBridge bridge(std::move(bindings), std::move(prepared), m_identityReader, *m_calls, m_renameEffect);
    const BatchRenameCore::GuardedUndoReportV1 report =
        BatchRenameCore::GuardedUndoExecutorV1(bridge, bridge).undo(*journalID, records);

    std::vector<BatchRenameCore::ResultItemV1> items;
    items.reserve(report.items.size());
    std::int64_t succeeded = 0;
    for (const auto& entry : report.items) {
        // Every state other than applied counts as failed, and its raw text is kept in the item so
        // the caller can see why that folder was left.
        if (entry.state == GuardedUndoItemStateV1::applied) {
            ++succeeded;
            items.emplace_back(entry.itemID, StableOutcomeIDV1::out037, ResultItemStateV1::committed, std::nullopt,
                               std::nullopt, false, false, false);
        } else {
            items.emplace_back(entry.itemID, StableOutcomeIDV1::out043, ResultItemStateV1::failed, std::nullopt,
                               std::string(BatchRenameCore::rawValue(entry.state)), false, true, false);
        }
    }
    // Taken before the items are moved into the envelope. With 3 entries of which 2 were applied,
    // the counts are 3, 2 and 1 and the state is partial; it is also partial when none was
    // applied.
    const auto total = static_cast<std::int64_t>(items.size());
    const bool complete = succeeded == total;
    return BatchRenameCore::ResultEnvelopeV1(
        UUID::random(), originalPlan.planDigest(),
        complete ? BatchRenameCore::ResultEnvelopeStateV1::succeeded : BatchRenameCore::ResultEnvelopeStateV1::partial,
        BatchRenameCore::ResultCountsV1(total, succeeded, total - succeeded, 0, 0), std::move(items),
        complete ? std::nullopt : std::optional<std::string>("undo-guard-failed"), result.journalRef());
}

} // namespace LQBatchRename
