#pragma once

#include "Infrastructure/Operation/RelaunchRecoveryInspectingV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryContractsV1.h"

#include <optional>
#include <string>
#include <vector>

// The question asked at launch (did an earlier run leave a batch unfinished?) and its answers.

namespace LQBatchRename {

// What the user interface offers the user. Equal when the same case and equal values (journal
// IDs as UUIDs, an absent one equal only to an absent one; item IDs in order; texts exactly).
class AppOperationRelaunchRecoveryActionV1 {
public:
    enum class Case {
        resume,  // journalID, itemIDs: the listed items can be continued safely
        confirm, // optional journalID, reason (machine-readable): the user must confirm first
        blocked, // reason (user text): recovery cannot proceed
        none,    // nothing to recover
    };

    static AppOperationRelaunchRecoveryActionV1 resume(const BatchRenameCore::UUID& journalID,
                                                       std::vector<std::string> itemIDs) {
        return {Case::resume, journalID, std::move(itemIDs), {}};
    }
    static AppOperationRelaunchRecoveryActionV1 confirm(std::optional<BatchRenameCore::UUID> journalID, std::string reason) {
        return {Case::confirm, journalID, {}, std::move(reason)};
    }
    static AppOperationRelaunchRecoveryActionV1 blocked(std::string reason) {
        return {Case::blocked, std::nullopt, {}, std::move(reason)};
    }
    static AppOperationRelaunchRecoveryActionV1 none() { return {Case::none, std::nullopt, {}, {}}; }

    Case kind() const { return m_kind; }
    // resume: always present; confirm: possibly absent; otherwise absent.
    const std::optional<BatchRenameCore::UUID>& journalID() const { return m_journalID; }
    // resume only; empty otherwise.
    const std::vector<std::string>& itemIDs() const { return m_itemIDs; }
    // confirm and blocked; empty otherwise.
    const std::string& reason() const { return m_reason; }

    friend bool operator==(const AppOperationRelaunchRecoveryActionV1&, const AppOperationRelaunchRecoveryActionV1&) = default;

private:
    AppOperationRelaunchRecoveryActionV1(Case kind, std::optional<BatchRenameCore::UUID> journalID,
                                         std::vector<std::string> itemIDs, std::string reason)
        : m_kind(kind), m_journalID(journalID), m_itemIDs(std::move(itemIDs)), m_reason(std::move(reason)) {}

    Case m_kind;
    std::optional<BatchRenameCore::UUID> m_journalID;
    std::vector<std::string> m_itemIDs;
    std::string m_reason;
};

// The action for a state, with the status message to show (absent when there is nothing to say):
//   unavailable        -> blocked, reason and message "恢复检查尚未接入，未执行任何恢复操作";
//   noPendingJournal   -> none, no message;
//   a plan with a journal ID and at least one resumable item -> resume with them;
//   any other plan     -> confirm with the plan's journal ID and the classification's raw value.
// When other journals need recovery besides the planned one, the message ends with how many
// batches were left unfinished in all.
struct AppOperationRelaunchRecoveryDecisionV1 {
    AppOperationRelaunchRecoveryActionV1 action;
    std::optional<std::string> statusMessage;

    static AppOperationRelaunchRecoveryDecisionV1 forState(const AppOperationRelaunchRecoveryStateV1& state);

    friend bool operator==(const AppOperationRelaunchRecoveryDecisionV1&, const AppOperationRelaunchRecoveryDecisionV1&) = default;
};

} // namespace LQBatchRename
