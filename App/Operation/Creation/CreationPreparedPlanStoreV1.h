#pragma once

#include "App/Operation/Runtime/PreparedRequestStoreV1.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Packages/Support/UUID.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace LQBatchRename {

// What a creation preview leaves for execution: per request identifier, one prepared entry per
// item. In memory only, one per runtime, shared by the creation planner (which fills it) and the
// creation execution adapter (which reads it); nothing survives a relaunch.
//
// The entries of one request share one copy of the whole creation plan, of the destination and
// of the template (whose bytes are themselves shared), and each entry knows the position of its
// own plan item, so a request of n items costs O(n) memory and a lookup O(1), never a search of
// the plan. Every operation is one step under the store's lock: a lookup made after a replace
// has returned sees the new entries, and never a mix of two previews.
class CreationPreparedPlanStoreV1 {
public:
    // What every entry of one preview shares.
    struct Preview {
        CreationPlanV1 plan;
        Infrastructure::AuthorizedFileResource target;         // the destination folder as opened during the preview
        std::optional<CreationTemplatePayloadV1> templatePayload; // the loaded template, when there is one
    };

    // One prepared entry.
    class Item {
    public:
        Item(std::shared_ptr<const Preview> preview, std::size_t planIndex);

        // The whole creation plan of the request (the same for every entry of one request).
        const CreationPlanV1& plan() const { return m_preview->plan; }
        const Infrastructure::AuthorizedFileResource& target() const { return m_preview->target; }
        const std::optional<CreationTemplatePayloadV1>& templatePayload() const { return m_preview->templatePayload; }
        // This entry's own plan item.
        const CreationPlanItemV1& planItem() const { return m_preview->plan.items[m_planIndex]; }
        std::size_t planIndex() const { return m_planIndex; }

    private:
        std::shared_ptr<const Preview> m_preview;
        std::size_t m_planIndex;
    };

    using ItemMap = std::unordered_map<std::string, Item>;

    CreationPreparedPlanStoreV1() = default;
    CreationPreparedPlanStoreV1(const CreationPreparedPlanStoreV1&) = delete;
    CreationPreparedPlanStoreV1& operator=(const CreationPreparedPlanStoreV1&) = delete;

    // One entry per plan item, keyed by its item identifier (the planner guarantees they are
    // unique; a repeated identifier keeps its first position).
    static ItemMap entries(std::shared_ptr<const Preview> preview);

    // Sets the request's entries to `items`, dropping whatever an earlier preview under the same
    // identifier stored.
    void replace(const BatchRenameCore::UUID& requestID, ItemMap items);

    // The entry of one item; absent when the request or the item was never prepared.
    std::optional<Item> item(const BatchRenameCore::UUID& requestID, const std::string& itemID) const;

    // Forgets the request's entries; nothing for an unknown request.
    void remove(const BatchRenameCore::UUID& requestID);

    // How many requests have entries.
    std::size_t requestCount() const;

private:
    PreparedRequestStoreV1<ItemMap> m_store;
};

// The template port the creation execution adapter gives the executor: it answers with the
// template prepared at preview time when its reference identifier is the one asked for, and
// with CreationEffectErrorV1::rejected otherwise (no template prepared, or another one). The
// digest is not compared here; the executor compares it.
class PreparedCreationTemplateLoaderV1 final : public AuthorizedTemplateLoadingV1 {
public:
    explicit PreparedCreationTemplateLoaderV1(std::optional<CreationTemplatePayloadV1> payload)
        : m_payload(std::move(payload)) {}

    const std::optional<CreationTemplatePayloadV1>& payload() const { return m_payload; }

    CreationTemplatePayloadV1 loadAuthorizedTemplate(const CreationTemplateReferenceV1& reference) override;

private:
    std::optional<CreationTemplatePayloadV1> m_payload;
};

} // namespace LQBatchRename
