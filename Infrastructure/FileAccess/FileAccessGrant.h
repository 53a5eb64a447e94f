#pragma once

#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// The flavour of a grant's bookmark. Encoded as its raw value alone.
enum class FileAccessGrantKind {
    ordinaryBookmark,       // opening the item needs no access scope
    securityScopedBookmark, // the item is reached inside an access scope
};

inline constexpr std::array kFileAccessGrantKindRaw{
    std::pair{FileAccessGrantKind::ordinaryBookmark, std::string_view{"ordinary-bookmark"}},
    std::pair{FileAccessGrantKind::securityScopedBookmark, std::string_view{"security-scoped-bookmark"}},
};

// The system's handle on a file or folder the user chose: the bookmark that reopens it, the
// bookmark's flavour, and the identity the item had when the grant was made. Immutable; no
// equality and no serialised form of its own.
class FileAccessGrant {
public:
    FileAccessGrant(BatchRenameCore::UUID id, FileAccessGrantKind kind, std::string bookmarkData,
                    StableFileIdentity expectedIdentity)
        : m_id(id), m_kind(kind), m_expectedIdentity(std::move(expectedIdentity)), m_bookmarkData(std::move(bookmarkData)) {}

    const BatchRenameCore::UUID& id() const { return m_id; }
    FileAccessGrantKind kind() const { return m_kind; }
    const StableFileIdentity& expectedIdentity() const { return m_expectedIdentity; }
    const std::string& bookmarkData() const { return m_bookmarkData; }

    // For logs; never shows the bookmark:
    // "FileAccessGrant(id: <UPPER-CASE UUID>, kind: <raw value>, bookmark: <redacted>)".
    std::string description() const;

private:
    BatchRenameCore::UUID m_id;
    FileAccessGrantKind m_kind;
    StableFileIdentity m_expectedIdentity;
    std::string m_bookmarkData;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileAccessGrantKind> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileAccessGrantKindRaw;
};
