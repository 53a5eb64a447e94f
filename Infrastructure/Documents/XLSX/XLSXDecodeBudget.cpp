/*
 * Throws the two failures that end a read: unsupportedFeature for a limit passed, cancelled for a
 * requested stop.
 */
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"

#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

namespace LQBatchRename::Infrastructure {

void XLSXDecodeBudget::refuse() { throw XLSXReaderFailure::unsupportedFeature(); }
void XLSXDecodeBudget::stop() { throw XLSXReaderFailure::cancelled(); }

} // namespace LQBatchRename::Infrastructure
