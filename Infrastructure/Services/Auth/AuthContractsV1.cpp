/*
 * Replaces, destroys, compares and prints the auth secrets, and turns the auth error kinds into
 * text. Evidence and credentials follow one storage rule: assignment goes through assignWiping or
 * moveWiping and destruction through wipe, so the old bytes are zeroed before their buffer is
 * released. Streaming a secret writes a fixed text instead of its bytes. Error names come from
 * constant tables searched by nameIn, which what() and the stream operators share.
 */
#include "Infrastructure/Services/Auth/AuthContractsV1.h"

#include <ostream>

namespace LQBatchRename {

namespace {

// Overwrites secret bytes through a volatile pointer, so the stores are not optimised away as dead.
void wipe(std::vector<std::uint8_t>& bytes) noexcept {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// Self-assignment must leave early, or the wipe would destroy the source. If allocating the copy
// throws, `to` is left as zeros of its old length, not with its former value.
void assignWiping(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from) {
    if (&to == &from) return;
    wipe(to);
    std::vector<std::uint8_t> copy(from); // a fresh buffer: the old one was wiped above
    to.swap(copy);
    wipe(copy);
}

// The wipe has to precede the move, because move assignment releases the old buffer as it is. A
// moved-from vector has no guaranteed content, so clear() makes the source reliably empty.
void moveWiping(std::vector<std::uint8_t>& to, std::vector<std::uint8_t>& from) noexcept {
    if (&to == &from) return;
    wipe(to);
    to = std::move(from);
    from.clear();
}

constexpr std::array kTransportFailureNames{
    std::pair{AuthTransportFailureV1::Case::offline, "offline"},
    std::pair{AuthTransportFailureV1::Case::serviceUnavailable, "serviceUnavailable"},
    std::pair{AuthTransportFailureV1::Case::verificationRejected, "verificationRejected"},
    std::pair{AuthTransportFailureV1::Case::expired, "expired"},
    std::pair{AuthTransportFailureV1::Case::revoked, "revoked"},
};

constexpr std::array kAdapterErrorNames{
    std::pair{AuthSessionAdapterErrorV1::Case::transport, "transport"},
    std::pair{AuthSessionAdapterErrorV1::Case::invalidTransition, "invalidTransition"},
    std::pair{AuthSessionAdapterErrorV1::Case::unsupportedEnvelopeVersion, "unsupportedEnvelopeVersion"},
    std::pair{AuthSessionAdapterErrorV1::Case::invalidVerifiedEnvelope, "invalidVerifiedEnvelope"},
    std::pair{AuthSessionAdapterErrorV1::Case::vaultOperationFailed, "vaultOperationFailed"},
    std::pair{AuthSessionAdapterErrorV1::Case::webAuthorityCleanupFailed, "webAuthorityCleanupFailed"},
    std::pair{AuthSessionAdapterErrorV1::Case::superseded, "superseded"},
};

// A kind without a row yields an empty string, so a new enum case needs its row in the table too.
// The names are literals, so the returned pointer stays valid after the error object is gone.
template <class Table, class E>
const char* nameIn(const Table& table, E value) {
    for (const auto& [c, name] : table) {
        if (c == value) return name;
    }
    return "";
}

} // namespace

AuthEvidenceV1& AuthEvidenceV1::operator=(const AuthEvidenceV1& other) {
    assignWiping(m_storage, other.m_storage);
    return *this;
}
AuthEvidenceV1& AuthEvidenceV1::operator=(AuthEvidenceV1&& other) noexcept {
    moveWiping(m_storage, other.m_storage);
    return *this;
}
AuthEvidenceV1::~AuthEvidenceV1() { wipe(m_storage); }

AuthCredentialV1& AuthCredentialV1::operator=(const AuthCredentialV1& other) {
    assignWiping(m_storage, other.m_storage);
    return *this;
}
AuthCredentialV1& AuthCredentialV1::operator=(AuthCredentialV1&& other) noexcept {
    moveWiping(m_storage, other.m_storage);
    return *this;
}
AuthCredentialV1::~AuthCredentialV1() { wipe(m_storage); }

// ORs together the XOR of each byte pair and decides only at the end, so the loop's length does
// not tell where the first mismatch lies: 0x01 against 0x03 leaves 0x02 set whatever follows.
// Differing lengths return at once.
bool operator==(const AuthCredentialV1& a, const AuthCredentialV1& b) noexcept {
    if (a.m_storage.size() != b.m_storage.size()) return false;
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.m_storage.size(); ++i) difference |= a.m_storage[i] ^ b.m_storage[i];
    return difference == 0;
}

std::ostream& operator<<(std::ostream& out, const AuthEvidenceV1&) { return out << AuthEvidenceV1::redactedText; }
std::ostream& operator<<(std::ostream& out, const AuthCredentialV1&) {
    return out << AuthCredentialV1::redactedText;
}

const char* AuthTransportFailureV1::what() const noexcept { return nameIn(kTransportFailureNames, kind); }

const char* AuthSessionAdapterErrorV1::what() const noexcept { return nameIn(kAdapterErrorNames, kind); }

std::ostream& operator<<(std::ostream& out, const AuthTransportFailureV1& failure) { return out << failure.what(); }
std::ostream& operator<<(std::ostream& out, const AuthSessionAdapterErrorV1& error) {
    out << error.what();
    // The nested failure is printed for this kind only, for example "transport(offline)"; other
    // kinds print just their name.
    if (error.kind == AuthSessionAdapterErrorV1::Case::transport) {
        out << '(' << AuthTransportFailureV1(error.failure).what() << ')';
    }
    return out;
}

} // namespace LQBatchRename
