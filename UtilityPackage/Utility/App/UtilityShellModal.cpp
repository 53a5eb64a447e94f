#include "UtilityPackage/Utility/App/UtilityShellModal.h"

#include "Packages/Support/UnicodeText.h"

namespace Utility {

namespace {

bool sameText(const std::string& a, const std::string& b) { return BatchRenameCore::UnicodeText::canonicallyEqual(a, b); }

} // namespace

bool operator==(const UtilityShellModal::Role& a, const UtilityShellModal::Role& b) {
    if (a.m_kind != b.m_kind) return false;
    return a.m_kind != UtilityShellModal::Role::Kind::custom || sameText(a.m_customName, b.m_customName);
}

bool operator==(const UtilityShellModal& a, const UtilityShellModal& b) {
    if (!sameText(a.id, b.id) || a.role != b.role || !sameText(a.title, b.title)) return false;
    if (a.message.has_value() != b.message.has_value()) return false;
    if (a.message && !sameText(*a.message, *b.message)) return false;
    return a.isDismissible == b.isDismissible;
}

} // namespace Utility
