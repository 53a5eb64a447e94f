#pragma once

#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <ostream>

namespace BatchRenameCore {
// Readable failures: the case and its payload.
inline void PrintTo(const OperationJournalError& e, std::ostream* os) {
    *os << e.what() << "(" << e.number << ", \"" << e.text << "\", \"" << e.identifier << "\")";
}
} // namespace BatchRenameCore
