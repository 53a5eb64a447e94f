// Stand-ins for the login contracts' out-of-line members until the contracts' sources land.
#include "Infrastructure/Services/Auth/AuthContractsV1.h"

#include <openssl/crypto.h>

#include <ostream>

namespace LQBatchRename {

AuthCredentialV1& AuthCredentialV1::operator=(const AuthCredentialV1& other) {
    if (this != &other) m_storage = other.m_storage;
    return *this;
}
AuthCredentialV1& AuthCredentialV1::operator=(AuthCredentialV1&& other) noexcept {
    m_storage = std::move(other.m_storage);
    return *this;
}
AuthCredentialV1::~AuthCredentialV1() {
    // OPENSSL_cleanse is used because the compiler may drop a plain memset on storage that is
    // about to be freed. Empty storage has nothing to wipe.
    if (!m_storage.empty()) OPENSSL_cleanse(m_storage.data(), m_storage.size());
}
bool operator==(const AuthCredentialV1& a, const AuthCredentialV1& b) noexcept { return a.m_storage == b.m_storage; }
// The credential parameter is unnamed, so its bytes cannot reach the stream; only the fixed text
// does.
std::ostream& operator<<(std::ostream& out, const AuthCredentialV1&) { return out << AuthCredentialV1::redactedText; }

} // namespace LQBatchRename
