#pragma once

#include "Features/Creation/CreationDomainV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// Carries out planned creation items: refuses items planning already failed, checks that the
// journal authorization names the item, loads and verifies the template where there is one, and
// hands one CreationEffectRequestV1 to the effect. Every outcome is a result, nothing is thrown.
// Each item yields exactly two diagnostic events (started, then completed or failed) and, when it
// fails, one error line on the "CreationOperation" channel; names appear only as opaque labels.
//
// A light value meant to be built for each call: it holds references to its loader and effect,
// which must outlive it, and no other state. Safe to use from any thread as far as its
// collaborators are.
class CreationExecutorV1 {
public:
    CreationExecutorV1(AuthorizedTemplateLoadingV1& templateLoader, CreationEffectingV1& effect,
                       BatchRenameCore::RenameDiagnosticsV1 diagnostics);

    AuthorizedTemplateLoadingV1& templateLoader() const { return *m_templateLoader; }
    CreationEffectingV1& effect() const { return *m_effect; }
    const BatchRenameCore::RenameDiagnosticsV1& diagnostics() const { return m_diagnostics; }

    // One item. Checks in order: preflight failure, authorization item mismatch (text equality
    // by canonical equivalence, case-sensitive), template load / reference / digest, effect.
    CreationItemExecutionResultV1 execute(const CreationPlanItemV1& item,
                                          const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization,
                                          const std::optional<BatchRenameCore::UUID>& requestID) const;
    // The same without a request identifier.
    CreationItemExecutionResultV1 execute(const CreationPlanItemV1& item,
                                          const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization) const;
    // Every item of a plan, in plan order, one after another; a failed item never stops the loop.
    // An item without an authorization filed under its identifier, or whose authorization names
    // another item, fails with "journal-authorization-invalid". The request identifier is the
    // plan's requestID parsed as a UUID (absent when it is not one).
    std::vector<CreationItemExecutionResultV1> execute(
        const CreationPlanV1& plan,
        const std::map<std::string, BatchRenameCore::JournalSideEffectAuthorizationV1>& authorizations) const;

private:
    AuthorizedTemplateLoadingV1* m_templateLoader;
    CreationEffectingV1* m_effect;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
};

} // namespace LQBatchRename
