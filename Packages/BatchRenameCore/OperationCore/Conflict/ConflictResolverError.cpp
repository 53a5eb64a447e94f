/*
 * Builds the conflict resolver's error values and gives them a text and an equality. Each named
 * factory fixes the case and passes its arguments to one of two helpers, which fill only the
 * fields that case uses and leave the others empty. That lets equality compare all the fields
 * without first asking which of them the case uses. The text comes from a constant table with one
 * row for each case, so reading it needs no allocation.
 */
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolverError.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Packages/Support/UnicodeText.h"

#include <utility>

namespace BatchRenameCore {

namespace {

// For the cases that concern a directory; itemID stays empty. The name defaults to empty for the
// two cases that report something missing for the directory as a whole, so missingVolumeContext(d)
// gives that case, d and two empty strings.
ConflictResolverError withDirectory(ConflictResolverError::Case kind, ConflictDirectoryKey directory,
                                    std::string name = {}) {
    ConflictResolverError e(kind);
    e.directory = std::move(directory);
    e.name = std::move(name);
    return e;
}

ConflictResolverError withItem(ConflictResolverError::Case kind, std::string itemID) {
    ConflictResolverError e(kind);
    e.itemID = std::move(itemID);
    return e;
}

} // namespace

ConflictResolverError ConflictResolverError::missingVolumeContext(ConflictDirectoryKey directory) {
    return withDirectory(Case::missingVolumeContext, std::move(directory));
}

ConflictResolverError ConflictResolverError::missingDirectorySnapshot(ConflictDirectoryKey directory) {
    return withDirectory(Case::missingDirectorySnapshot, std::move(directory));
}

ConflictResolverError ConflictResolverError::duplicateItemID(std::string itemID) {
    return withItem(Case::duplicateItemID, std::move(itemID));
}

ConflictResolverError ConflictResolverError::duplicateSource(ConflictDirectoryKey directory, std::string sourceKey) {
    return withDirectory(Case::duplicateSource, std::move(directory), std::move(sourceKey));
}

ConflictResolverError ConflictResolverError::sourceNotPresent(std::string itemID) {
    return withItem(Case::sourceNotPresent, std::move(itemID));
}

ConflictResolverError ConflictResolverError::emptyName(std::string itemID) {
    return withItem(Case::emptyName, std::move(itemID));
}

ConflictResolverError ConflictResolverError::nameTooLong(std::string itemID) {
    return withItem(Case::nameTooLong, std::move(itemID));
}

ConflictResolverError ConflictResolverError::normalizationFailed(ConflictDirectoryKey directory, std::string name) {
    return withDirectory(Case::normalizationFailed, std::move(directory), std::move(name));
}

ConflictResolverError ConflictResolverError::allocationExhausted(std::string itemID) {
    return withItem(Case::allocationExhausted, std::move(itemID));
}

namespace {

// A new case needs its row here. The texts are string literals, so they last as long as the
// program, which what() relies on.
constexpr std::array kConflictResolverErrorNames{
    CaseText{ConflictResolverError::Case::missingVolumeContext, "missingVolumeContext"},
    CaseText{ConflictResolverError::Case::missingDirectorySnapshot, "missingDirectorySnapshot"},
    CaseText{ConflictResolverError::Case::duplicateItemID, "duplicateItemID"},
    CaseText{ConflictResolverError::Case::duplicateSource, "duplicateSource"},
    CaseText{ConflictResolverError::Case::sourceNotPresent, "sourceNotPresent"},
    CaseText{ConflictResolverError::Case::emptyName, "emptyName"},
    CaseText{ConflictResolverError::Case::nameTooLong, "nameTooLong"},
    CaseText{ConflictResolverError::Case::normalizationFailed, "normalizationFailed"},
    CaseText{ConflictResolverError::Case::allocationExhausted, "allocationExhausted"},
};
// Evaluated while compiling, so a table that fails the check stops the build instead of giving a
// wrong text at run time.
static_assert(hasEachCaseOnce(kConflictResolverErrorNames));

} // namespace

const char* ConflictResolverError::what() const noexcept {
    // The bare pointer stays usable after the error object is gone, because it points into a
    // literal and not into a field. The item, directory and name are not part of the text; a
    // handler reads them from the fields.
    return caseText(kConflictResolverErrorNames, kind, "ConflictResolverError").data();
}

// The case is compared first, so errors of different kinds never reach the text comparisons.
// Canonical equivalence makes an "é" stored as one code point equal to "e" followed by a combining
// accent, so a plain byte comparison here would tell such names apart.
bool operator==(const ConflictResolverError& a, const ConflictResolverError& b) {
    return a.kind == b.kind && a.directory == b.directory && UnicodeText::canonicallyEqual(a.itemID, b.itemID) &&
           UnicodeText::canonicallyEqual(a.name, b.name);
}

} // namespace BatchRenameCore
