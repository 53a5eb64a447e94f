/*
 * Tests a text byte by byte against a fixed ASCII set, independent of the locale, so one byte of a
 * multi-byte UTF-8 character refuses it.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalValueRules.h"

namespace BatchRenameCore {

bool isOpaqueJournalValue(std::string_view text) {
    if (text.empty() || text.size() > 256) return false;
    for (unsigned char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

} // namespace BatchRenameCore
