/*
 * Gives each reader failure case a fixed text from a compile-time table, which what() returns
 * without building a string.
 */
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace LQBatchRename::Infrastructure {

namespace {

constexpr std::array kXLSXReaderFailureNames{
    BatchRenameCore::CaseText{XLSXReaderFailure::Case::encrypted, "encrypted"},
    BatchRenameCore::CaseText{XLSXReaderFailure::Case::corrupt, "corrupt"},
    BatchRenameCore::CaseText{XLSXReaderFailure::Case::unsupportedFeature, "unsupportedFeature"},
    BatchRenameCore::CaseText{XLSXReaderFailure::Case::readFailed, "readFailed"},
    BatchRenameCore::CaseText{XLSXReaderFailure::Case::cancelled, "cancelled"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kXLSXReaderFailureNames));

} // namespace

const char* XLSXReaderFailure::what() const noexcept {
    // data() drops the length, so each text here has to end in a null character, as string
    // literals do; "corrupt" is the fallback text.
    return BatchRenameCore::caseText(kXLSXReaderFailureNames, kind, "corrupt").data();
}

} // namespace LQBatchRename::Infrastructure
