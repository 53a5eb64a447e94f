/*
 * Defines the error value that batch planning uses in two ways: thrown to refuse a batch, or
 * returned by a check and mapped to the failure code of a single item. The static factories pair a
 * case with the data it carries, and the constructor takes that data over by move.
 */
#pragma once

#include "Packages/Support/LQError.h"

#include <optional>
#include <string>

namespace LQBatchRename {

// Why planning refused a whole batch. `identifier` is the item identifier, or the grant
// identifier for the three grant cases (and for nameNormalizationFailed of an occupied name);
// empty for emptyBatch and invalidRequestID. `requiredExtension` only for invalidExtension
// (absent for kind `other`). what() is the case name.
struct CreationPlanErrorV1 : BatchRenameCore::LQError {
    // Scoped, so that the factories below can bear the same names as the cases without a clash.
    enum class Case {
        duplicateItemID,
        invalidItemID,
        invalidTargetGrantID,
        duplicateTargetSnapshot,
        missingTargetSnapshot,
        invalidName,
        invalidExtension,
        templateRequired,
        invalidTemplateReference,
        nameNormalizationFailed,
        allocationExhausted,
        emptyBatch,
        invalidRequestID,
    };

    // A default-built error equals emptyBatch(): this kind, an empty identifier and no extension.
    Case kind = Case::emptyBatch;
    std::string identifier;
    std::optional<std::string> requiredExtension;

    CreationPlanErrorV1() = default;
    // Has to stay implicit: the factories return braced lists, which an explicit constructor would
    // reject.
    CreationPlanErrorV1(Case k, std::string id = {}, std::optional<std::string> extension = std::nullopt)
        : kind(k), identifier(std::move(id)), requiredExtension(std::move(extension)) {}

    static CreationPlanErrorV1 duplicateItemID(std::string itemID) { return {Case::duplicateItemID, std::move(itemID)}; }
    static CreationPlanErrorV1 invalidItemID(std::string itemID) { return {Case::invalidItemID, std::move(itemID)}; }
    static CreationPlanErrorV1 invalidTargetGrantID(std::string grantID) { return {Case::invalidTargetGrantID, std::move(grantID)}; }
    static CreationPlanErrorV1 duplicateTargetSnapshot(std::string grantID) { return {Case::duplicateTargetSnapshot, std::move(grantID)}; }
    static CreationPlanErrorV1 missingTargetSnapshot(std::string grantID) { return {Case::missingTargetSnapshot, std::move(grantID)}; }
    static CreationPlanErrorV1 invalidName(std::string itemID) { return {Case::invalidName, std::move(itemID)}; }
    // `required` has no leading dot. The planner passes nullopt when the kind prescribes no
    // particular extension but the name lacks one altogether.
    static CreationPlanErrorV1 invalidExtension(std::string itemID, std::optional<std::string> required) {
        return {Case::invalidExtension, std::move(itemID), std::move(required)};
    }
    static CreationPlanErrorV1 templateRequired(std::string itemID) { return {Case::templateRequired, std::move(itemID)}; }
    static CreationPlanErrorV1 invalidTemplateReference(std::string itemID) { return {Case::invalidTemplateReference, std::move(itemID)}; }
    static CreationPlanErrorV1 nameNormalizationFailed(std::string identifier) { return {Case::nameNormalizationFailed, std::move(identifier)}; }
    static CreationPlanErrorV1 allocationExhausted(std::string itemID) { return {Case::allocationExhausted, std::move(itemID)}; }
    static CreationPlanErrorV1 emptyBatch() { return {Case::emptyBatch}; }
    static CreationPlanErrorV1 invalidRequestID() { return {Case::invalidRequestID}; }

    const char* what() const noexcept override;

    // Texts are compared byte for byte, so identifiers that differ only in letter case or Unicode
    // spelling are unequal.
    friend bool operator==(const CreationPlanErrorV1& a, const CreationPlanErrorV1& b) {
        return a.kind == b.kind && a.identifier == b.identifier && a.requiredExtension == b.requiredExtension;
    }
};

} // namespace LQBatchRename
