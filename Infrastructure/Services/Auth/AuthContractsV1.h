#pragma once

// The values, errors and ports of the application's own login session. Nothing here reads a clock
// or performs input or output; the only persisted form of a credential is the vault's envelope.

#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace LQBatchRename {

// The schema version every envelope built by the system carries.
struct AuthEnvelopeV1 {
    AuthEnvelopeV1() = delete;
    static constexpr std::int64_t schemaVersion = 1;
};

// The evidence of a completed sign-in. Opaque: only a transport reads the bytes. No equality; both
// text forms are a fixed redacted text; the bytes are wiped when the value goes.
class AuthEvidenceV1 {
public:
    explicit AuthEvidenceV1(std::vector<std::uint8_t> bytes) : m_storage(std::move(bytes)) {}
    explicit AuthEvidenceV1(std::string_view bytes) : m_storage(bytes.begin(), bytes.end()) {}
    AuthEvidenceV1(const AuthEvidenceV1&) = default;
    AuthEvidenceV1(AuthEvidenceV1&&) noexcept = default;
    AuthEvidenceV1& operator=(const AuthEvidenceV1& other);
    AuthEvidenceV1& operator=(AuthEvidenceV1&& other) noexcept;
    ~AuthEvidenceV1();

    const std::vector<std::uint8_t>& storage() const { return m_storage; }

    static constexpr std::string_view redactedText = "AuthEvidenceV1(<redacted>)";
    std::string description() const { return std::string(redactedText); }
    std::string debugDescription() const { return std::string(redactedText); }

    friend bool operator==(const AuthEvidenceV1&, const AuthEvidenceV1&) = delete;

private:
    std::vector<std::uint8_t> m_storage;
};

// The credential the sign-in service issues for later refresh and logout. Opaque: only a transport
// and a vault read the bytes. Equal when the bytes are equal; both text forms are a fixed redacted
// text; the bytes are wiped when the value goes.
class AuthCredentialV1 {
public:
    explicit AuthCredentialV1(std::vector<std::uint8_t> bytes) : m_storage(std::move(bytes)) {}
    explicit AuthCredentialV1(std::string_view bytes) : m_storage(bytes.begin(), bytes.end()) {}
    AuthCredentialV1(const AuthCredentialV1&) = default;
    AuthCredentialV1(AuthCredentialV1&&) noexcept = default;
    AuthCredentialV1& operator=(const AuthCredentialV1& other);
    AuthCredentialV1& operator=(AuthCredentialV1&& other) noexcept;
    ~AuthCredentialV1();

    const std::vector<std::uint8_t>& storage() const { return m_storage; }

    static constexpr std::string_view redactedText = "AuthCredentialV1(<redacted>)";
    std::string description() const { return std::string(redactedText); }
    std::string debugDescription() const { return std::string(redactedText); }

    // Compares every byte whatever the first difference (no early exit on secret bytes).
    friend bool operator==(const AuthCredentialV1& a, const AuthCredentialV1& b) noexcept;

private:
    std::vector<std::uint8_t> m_storage;
};

// Stream forms (and so test failure output) are the redacted texts.
std::ostream& operator<<(std::ostream& out, const AuthEvidenceV1& evidence);
std::ostream& operator<<(std::ostream& out, const AuthCredentialV1& credential);

// Envelopes exchanged with the transport. No equality and no text form of their own.
struct AuthVerificationEnvelopeV1 {
    AuthVerificationEnvelopeV1(std::int64_t schemaVersion, BatchRenameCore::UUID requestID, AuthEvidenceV1 evidence)
        : schemaVersion(schemaVersion), requestID(requestID), evidence(std::move(evidence)) {}
    std::int64_t schemaVersion;
    BatchRenameCore::UUID requestID;
    AuthEvidenceV1 evidence;
};

struct AuthRefreshEnvelopeV1 {
    AuthRefreshEnvelopeV1(std::int64_t schemaVersion, BatchRenameCore::UUID requestID, AuthCredentialV1 credential)
        : schemaVersion(schemaVersion), requestID(requestID), credential(std::move(credential)) {}
    std::int64_t schemaVersion;
    BatchRenameCore::UUID requestID;
    AuthCredentialV1 credential;
};

struct AuthLogoutEnvelopeV1 {
    AuthLogoutEnvelopeV1(std::int64_t schemaVersion, BatchRenameCore::UUID requestID, AuthCredentialV1 credential)
        : schemaVersion(schemaVersion), requestID(requestID), credential(std::move(credential)) {}
    std::int64_t schemaVersion;
    BatchRenameCore::UUID requestID;
    AuthCredentialV1 credential;
};

struct AuthVerifiedEnvelopeV1 {
    AuthVerifiedEnvelopeV1(std::int64_t schemaVersion, std::string subjectID, Clock::TimePoint validUntil,
                           AuthCredentialV1 credential)
        : schemaVersion(schemaVersion), subjectID(std::move(subjectID)), validUntil(validUntil),
          credential(std::move(credential)) {}
    std::int64_t schemaVersion;
    std::string subjectID;       // the signed-in account's identifier
    Clock::TimePoint validUntil; // end of validity
    AuthCredentialV1 credential;
};

// The one entry a vault stores. The generation is drawn fresh for every commit, so a writer can
// remove exactly the entry it wrote and nothing newer.
struct AuthCredentialVaultEntryV1 {
    AuthCredentialVaultEntryV1(BatchRenameCore::UUID generation, AuthCredentialV1 credential)
        : generation(generation), credential(std::move(credential)) {}
    BatchRenameCore::UUID generation;
    AuthCredentialV1 credential;

    friend bool operator==(const AuthCredentialVaultEntryV1&, const AuthCredentialVaultEntryV1&) = default;
};

// The published state of the login session.
enum class AuthSessionStatusV1 {
    signedOut,
    pendingVerification,
    verified,
    verificationRejected,
    expired,
    revoked,
    offline,
    serviceUnavailable,
};

inline constexpr std::array kAuthSessionStatusV1Raw{
    std::pair{AuthSessionStatusV1::signedOut, std::string_view{"signed-out"}},
    std::pair{AuthSessionStatusV1::pendingVerification, std::string_view{"pending-verification"}},
    std::pair{AuthSessionStatusV1::verified, std::string_view{"verified"}},
    std::pair{AuthSessionStatusV1::verificationRejected, std::string_view{"verification-rejected"}},
    std::pair{AuthSessionStatusV1::expired, std::string_view{"expired"}},
    std::pair{AuthSessionStatusV1::revoked, std::string_view{"revoked"}},
    std::pair{AuthSessionStatusV1::offline, std::string_view{"offline"}},
    std::pair{AuthSessionStatusV1::serviceUnavailable, std::string_view{"service-unavailable"}},
};

// What the session publishes. subjectID and validUntil are present only when verified; requestID
// names the request that produced the state, where one did.
struct AuthSessionSnapshotV1 {
    AuthSessionStatusV1 status = AuthSessionStatusV1::signedOut;
    std::optional<BatchRenameCore::UUID> requestID;
    std::optional<std::string> subjectID;
    std::optional<Clock::TimePoint> validUntil;

    friend bool operator==(const AuthSessionSnapshotV1&, const AuthSessionSnapshotV1&) = default;
};

// What a transport reports when the service fails a call.
struct AuthTransportFailureV1 : BatchRenameCore::LQError {
    enum class Case { offline, serviceUnavailable, verificationRejected, expired, revoked };

    Case kind = Case::offline;

    AuthTransportFailureV1() = default;
    explicit AuthTransportFailureV1(Case k) : kind(k) {}

    const char* what() const noexcept override; // the case name

    friend bool operator==(const AuthTransportFailureV1& a, const AuthTransportFailureV1& b) noexcept {
        return a.kind == b.kind;
    }
};

// What the session operations fail with. `transport` carries the failure the transport reported.
struct AuthSessionAdapterErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        transport,
        invalidTransition,
        unsupportedEnvelopeVersion,
        invalidVerifiedEnvelope,
        vaultOperationFailed,
        webAuthorityCleanupFailed,
        superseded,
    };

    Case kind = Case::invalidTransition;
    AuthTransportFailureV1::Case failure = AuthTransportFailureV1::Case::offline; // transport only

    AuthSessionAdapterErrorV1() = default;
    explicit AuthSessionAdapterErrorV1(Case k) : kind(k) {}

    static AuthSessionAdapterErrorV1 transport(AuthTransportFailureV1::Case f) {
        AuthSessionAdapterErrorV1 error(Case::transport);
        error.failure = f;
        return error;
    }
    static AuthSessionAdapterErrorV1 invalidTransition() { return AuthSessionAdapterErrorV1(Case::invalidTransition); }
    static AuthSessionAdapterErrorV1 unsupportedEnvelopeVersion() {
        return AuthSessionAdapterErrorV1(Case::unsupportedEnvelopeVersion);
    }
    static AuthSessionAdapterErrorV1 invalidVerifiedEnvelope() {
        return AuthSessionAdapterErrorV1(Case::invalidVerifiedEnvelope);
    }
    static AuthSessionAdapterErrorV1 vaultOperationFailed() { return AuthSessionAdapterErrorV1(Case::vaultOperationFailed); }
    static AuthSessionAdapterErrorV1 webAuthorityCleanupFailed() {
        return AuthSessionAdapterErrorV1(Case::webAuthorityCleanupFailed);
    }
    static AuthSessionAdapterErrorV1 superseded() { return AuthSessionAdapterErrorV1(Case::superseded); }

    const char* what() const noexcept override; // the case name

    friend bool operator==(const AuthSessionAdapterErrorV1& a, const AuthSessionAdapterErrorV1& b) noexcept {
        return a.kind == b.kind && (a.kind != Case::transport || a.failure == b.failure);
    }
};

std::ostream& operator<<(std::ostream& out, const AuthTransportFailureV1& failure);
std::ostream& operator<<(std::ostream& out, const AuthSessionAdapterErrorV1& error);

// Why the service declared the session invalid.
enum class AuthInvalidationReasonV1 { expired, revoked };

// What a logout achieved at the service.
enum class AuthLogoutRemoteDispositionV1 {
    notRequired,     // no credential was known, so the service was not told
    confirmed,       // the service accepted the logout
    deferredOffline, // the service was offline or unavailable
    notConfirmed,    // the service refused, or failed otherwise
};

// The answer of one asynchronous call: a value or the error raised. A port may fail with any error
// (a transport with AuthTransportFailureV1 for service-level failures); the session adapter's own
// operations fail only with AuthSessionAdapterErrorV1.
template <class T>
class AuthResultV1 {
public:
    static AuthResultV1 success(T value) { return AuthResultV1(std::move(value)); }
    static AuthResultV1 failure(std::exception_ptr error) { return AuthResultV1(std::move(error)); }
    template <class E>
    static AuthResultV1 failure(E error) {
        return AuthResultV1(std::make_exception_ptr(std::move(error)));
    }

    bool succeeded() const { return std::holds_alternative<T>(m_outcome); }
    const T& value() const { return std::get<T>(m_outcome); }
    T& value() { return std::get<T>(m_outcome); }
    const std::exception_ptr& error() const { return std::get<std::exception_ptr>(m_outcome); }
    // The value, or the error rethrown.
    T get() && {
        if (!succeeded()) std::rethrow_exception(error());
        return std::move(value());
    }

private:
    explicit AuthResultV1(T value) : m_outcome(std::in_place_index<0>, std::move(value)) {}
    explicit AuthResultV1(std::exception_ptr error) : m_outcome(std::in_place_index<1>, std::move(error)) {}
    std::variant<T, std::exception_ptr> m_outcome;
};

// "Nothing" as the value of a call that answers only success or failure.
using AuthVoidV1 = std::monostate;

template <class T>
using AuthCompletionV1 = std::function<void(AuthResultV1<T>)>;

// The ports below are asynchronous: each call hands its answer to `completion` exactly once, from
// any thread, possibly before the call returns. Callers hop back to their own executor.

// Talks to the sign-in service.
class AuthTransportV1 {
public:
    virtual ~AuthTransportV1() = default;
    virtual void verify(AuthVerificationEnvelopeV1 envelope, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) = 0;
    virtual void refresh(AuthRefreshEnvelopeV1 envelope, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) = 0;
    virtual void logout(AuthLogoutEnvelopeV1 envelope, AuthCompletionV1<AuthVoidV1> completion) = 0;
};

// Stores at most one credential entry.
class AuthCredentialVaultV1 {
public:
    virtual ~AuthCredentialVaultV1() = default;
    // Absent when nothing is stored.
    virtual void load(AuthCompletionV1<std::optional<AuthCredentialVaultEntryV1>> completion) = 0;
    // The entry replaces whatever was stored.
    virtual void commit(AuthCredentialVaultEntryV1 entry, AuthCompletionV1<AuthVoidV1> completion) = 0;
    // Removes the stored entry only if its generation equals `generation`.
    virtual void remove(BatchRenameCore::UUID generation, AuthCompletionV1<AuthVoidV1> completion) = 0;
    // Removes any stored entry.
    virtual void removeAll(AuthCompletionV1<AuthVoidV1> completion) = 0;
};

// Forgets the local web sign-in authority (the sign-in state kept on this machine for embedded web
// pages).
class WebAuthorityClearingV1 {
public:
    virtual ~WebAuthorityClearingV1() = default;
    virtual void clearWebAuthority(AuthCompletionV1<AuthVoidV1> completion) = 0;
};

} // namespace LQBatchRename

namespace BatchRenameCore {
template <>
struct RawValueTable<LQBatchRename::AuthSessionStatusV1> {
    static constexpr const auto& entries = LQBatchRename::kAuthSessionStatusV1Raw;
};
} // namespace BatchRenameCore

template <>
struct std::hash<LQBatchRename::AuthSessionStatusV1> {
    std::size_t operator()(LQBatchRename::AuthSessionStatusV1 s) const noexcept {
        return std::hash<int>{}(static_cast<int>(s));
    }
};
template <>
struct std::hash<LQBatchRename::AuthTransportFailureV1> {
    std::size_t operator()(const LQBatchRename::AuthTransportFailureV1& f) const noexcept {
        return std::hash<int>{}(static_cast<int>(f.kind));
    }
};
