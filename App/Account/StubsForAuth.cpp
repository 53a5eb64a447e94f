// Stand-ins for the login contracts, placeholders and session adapter until the login session's
// own implementation is merged in; they follow the session's published behaviour closely enough for
// the account centre and its view to be built and tested against them.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "Packages/BatchRenameCore/OperationContracts/EnumRawValue.h"
#include "Packages/BatchRenameCore/OperationContracts/LQError.h"
#include "Packages/BatchRenameCore/OperationContracts/UUID.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Scheduling/SerialExecutor.h"

// The stand-in's steps are free helpers over the adapter's private state.
#define private public
#include "Infrastructure/Services/Auth/AuthContractsV1.h"
#include "Infrastructure/Services/Auth/AuthPlaceholdersV1.h"
#include "Infrastructure/Services/Auth/AuthSessionAdapterV1.h"
#undef private

namespace LQBatchRename {

namespace {

// Writes go through a volatile pointer so that the compiler may not drop them as dead stores just
// before the buffer is freed. It covers size() bytes; an empty vector runs no iterations.
void wipe(std::vector<std::uint8_t>& bytes) {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// Recovers a typed copy of a stored exception, or none when it is of another type. The pointer
// must not be null, since rethrowing a null exception_ptr is undefined; the callers pass the error
// of a result that did not succeed.
template <class E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

AuthEvidenceV1& AuthEvidenceV1::operator=(const AuthEvidenceV1& other) {
    // Without the self-assignment check, wipe would zero the very bytes about to be copied.
    if (this != &other) {
        // The old bytes are zeroed before the assignment because the vector may free its buffer
        // while growing, after which they could no longer be reached. The other assignments of
        // evidence and credentials follow the same order.
        wipe(m_storage);
        m_storage = other.m_storage;
    }
    return *this;
}
AuthEvidenceV1& AuthEvidenceV1::operator=(AuthEvidenceV1&& other) noexcept {
    if (this != &other) {
        // Move assignment can release the old buffer outright, so this object's bytes are zeroed
        // while it still owns them.
        wipe(m_storage);
        m_storage = std::move(other.m_storage);
    }
    return *this;
}
// Each copy zeroes its own storage when it dies, including the copies captured by the queued steps
// below.
AuthEvidenceV1::~AuthEvidenceV1() { wipe(m_storage); }

AuthCredentialV1& AuthCredentialV1::operator=(const AuthCredentialV1& other) {
    if (this != &other) {
        wipe(m_storage);
        m_storage = other.m_storage;
    }
    return *this;
}
AuthCredentialV1& AuthCredentialV1::operator=(AuthCredentialV1&& other) noexcept {
    if (this != &other) {
        wipe(m_storage);
        m_storage = std::move(other.m_storage);
    }
    return *this;
}
AuthCredentialV1::~AuthCredentialV1() { wipe(m_storage); }

bool operator==(const AuthCredentialV1& a, const AuthCredentialV1& b) noexcept { return a.m_storage == b.m_storage; }

// Prints a fixed text and ignores the object, so streaming evidence or a credential into a log
// does not reveal its bytes.
std::ostream& operator<<(std::ostream& out, const AuthEvidenceV1&) { return out << AuthEvidenceV1::redactedText; }
std::ostream& operator<<(std::ostream& out, const AuthCredentialV1&) { return out << AuthCredentialV1::redactedText; }

const char* AuthTransportFailureV1::what() const noexcept {
    switch (kind) {
    case Case::offline: return "offline";
    case Case::serviceUnavailable: return "serviceUnavailable";
    case Case::verificationRejected: return "verificationRejected";
    case Case::expired: return "expired";
    case Case::revoked: return "revoked";
    }
    // Reached when kind holds none of the named values; what() still has to return a valid string.
    return "offline";
}

const char* AuthSessionAdapterErrorV1::what() const noexcept {
    switch (kind) {
    case Case::transport: return "transport";
    case Case::invalidTransition: return "invalidTransition";
    case Case::unsupportedEnvelopeVersion: return "unsupportedEnvelopeVersion";
    case Case::invalidVerifiedEnvelope: return "invalidVerifiedEnvelope";
    case Case::vaultOperationFailed: return "vaultOperationFailed";
    case Case::webAuthorityCleanupFailed: return "webAuthorityCleanupFailed";
    case Case::superseded: return "superseded";
    }
    return "invalidTransition";
}

std::ostream& operator<<(std::ostream& out, const AuthTransportFailureV1& failure) { return out << failure.what(); }
std::ostream& operator<<(std::ostream& out, const AuthSessionAdapterErrorV1& error) {
    out << error.what();
    // Adds the underlying cause for transport errors, for example "transport(offline)"; other
    // kinds print their bare name.
    if (error.kind == AuthSessionAdapterErrorV1::Case::transport) out << '(' << AuthTransportFailureV1(error.failure) << ')';
    return out;
}

// Answers inside the call, without contacting a server. In the adapter this failure becomes the
// serviceUnavailable status, so no session can be verified through this transport.
void FailClosedAuthTransportV1::verify(AuthVerificationEnvelopeV1, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) {
    completion(AuthResultV1<AuthVerifiedEnvelopeV1>::failure(
        AuthTransportFailureV1(AuthTransportFailureV1::Case::serviceUnavailable)));
}
void FailClosedAuthTransportV1::refresh(AuthRefreshEnvelopeV1, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) {
    completion(AuthResultV1<AuthVerifiedEnvelopeV1>::failure(
        AuthTransportFailureV1(AuthTransportFailureV1::Case::serviceUnavailable)));
}
void FailClosedAuthTransportV1::logout(AuthLogoutEnvelopeV1, AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::failure(AuthTransportFailureV1(AuthTransportFailureV1::Case::serviceUnavailable)));
}

// Reports success with no entry, which restoreAndRefresh reads as signed out rather than as a
// vault error.
void EmptyAuthCredentialVaultV1::load(AuthCompletionV1<std::optional<AuthCredentialVaultEntryV1>> completion) {
    completion(AuthResultV1<std::optional<AuthCredentialVaultEntryV1>>::success(std::nullopt));
}
// Succeeds without keeping the entry, so a session committed here lives in the adapter's memory
// and a later load still finds nothing.
void EmptyAuthCredentialVaultV1::commit(AuthCredentialVaultEntryV1, AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::success({}));
}
void EmptyAuthCredentialVaultV1::remove(BatchRenameCore::UUID, AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::success({}));
}
void EmptyAuthCredentialVaultV1::removeAll(AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::success({}));
}
// Reports success at once and clears nothing, so with this port the cleanup step of a logout
// cannot fail.
void LocalWebAuthorityClearerV1::clearWebAuthority(AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::success({}));
}

using BatchRenameCore::UUID;
using Snapshot = AuthSessionSnapshotV1;
using Status = AuthSessionStatusV1;
using Error = AuthSessionAdapterErrorV1;
using Failure = AuthTransportFailureV1;
using ClearDone = std::function<void(std::optional<Error>)>;

// The session state, touched on the adapter's executor alone, which is why it has no lock. At most
// one of pending and active is set: beginning is refused while a session is active, and activation
// drops the pending attempt.
struct AuthSessionAdapterV1::State {
    struct Pending {
        UUID requestID;
        AuthEvidenceV1 evidence;
        // The value of State::revision when the attempt began; a difference between the two means
        // the attempt has been overtaken.
        std::uint64_t revision;
    };
    struct Active {
        std::string subjectID;
        Clock::TimePoint validUntil;
        AuthCredentialV1 credential;
        // Names the vault entry written for this session, so that one entry can be removed without
        // touching another.
        UUID generation;
    };
    // Counts changes of session ownership. An asynchronous step remembers the value it started
    // with and compares it on return: if a login starts at 5 and a logout raises it to 6, the
    // login's late answer still carries 5 and is turned away.
    std::uint64_t revision = 0;
    std::optional<Pending> pending;
    std::optional<Active> active;
    Snapshot snapshot;
};

namespace {

// Runs `step` on the adapter's executor while the adapter lives.
template <class Self, class Step>
void onExecutor(const std::shared_ptr<Self>& self, SerialExecutor& executor, Step step) {
    // The queued step holds the adapter weakly, so waiting work does not prolong its life. If the
    // adapter has gone, the step is skipped and the completion it carries is not called. While a
    // step runs, the locked pointer keeps the adapter alive.
    executor.post([weak = std::weak_ptr<Self>(self), step = std::move(step)]() mutable {
        if (auto alive = weak.lock()) step(*alive);
    });
}

template <class T>
void replyOn(MainExecutor& replies, AuthCompletionV1<T> completion, AuthResultV1<T> result) {
    // The completion is posted to the main executor rather than called here, so it does not run in
    // the middle of a state change on the adapter's executor.
    replies.post([completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
}

} // namespace

std::shared_ptr<AuthSessionAdapterV1> AuthSessionAdapterV1::create(std::shared_ptr<AuthTransportV1> transport,
                                                                   std::shared_ptr<AuthCredentialVaultV1> vault,
                                                                   std::shared_ptr<WebAuthorityClearingV1> webAuthority,
                                                                   MainExecutor& replies,
                                                                   std::shared_ptr<const Clock> now,
                                                                   std::shared_ptr<SerialExecutor> executor) {
    // Without a clock or an executor from the caller, the system clock and an executor of its own
    // are used; passing them in lets a caller control time and scheduling.
    if (!now) now = std::make_shared<SystemClock>();
    if (!executor) executor = std::make_shared<ThreadSerialExecutor>();
    // The adapter has to be owned by a shared_ptr, because its operations call shared_from_this.
    return std::shared_ptr<AuthSessionAdapterV1>(new AuthSessionAdapterV1(
        std::move(transport), std::move(vault), std::move(webAuthority), replies, std::move(now), std::move(executor)));
}

AuthSessionAdapterV1::AuthSessionAdapterV1(std::shared_ptr<AuthTransportV1> transport,
                                           std::shared_ptr<AuthCredentialVaultV1> vault,
                                           std::shared_ptr<WebAuthorityClearingV1> webAuthority, MainExecutor& replies,
                                           std::shared_ptr<const Clock> now, std::shared_ptr<SerialExecutor> executor)
    : m_transport(std::move(transport)), m_vault(std::move(vault)), m_webAuthority(std::move(webAuthority)),
      m_replies(replies), m_now(std::move(now)), m_executor(std::move(executor)), m_state(std::make_unique<State>()) {}

AuthSessionAdapterV1::~AuthSessionAdapterV1() = default;

namespace {

// A port's answer brought back onto the adapter's executor.
template <class T, class Next>
AuthCompletionV1<T> back(const std::shared_ptr<AuthSessionAdapterV1>& self, SerialExecutor& executor, Next next) {
    (void)executor;
    // A port may answer inside the call or from another thread. Its answer is posted instead of
    // handled on the spot, so the continuation reads and writes the state on the adapter's
    // executor.
    return [weak = std::weak_ptr<AuthSessionAdapterV1>(self), next = std::move(next)](AuthResultV1<T> result) mutable {
        const auto alive = weak.lock();
        if (!alive) return;
        // The adapter is held weakly again while the answer waits in the queue, and checked once
        // more before the continuation runs; an answer for a vanished adapter is dropped.
        alive->m_executor->post([weak, next, result = std::move(result)]() mutable {
            if (auto alive = weak.lock()) next(*alive, std::move(result));
        });
    };
}

} // namespace

void AuthSessionAdapterV1::currentSnapshot(AuthCompletionV1<Snapshot> completion) {
    onExecutor(shared_from_this(), *m_executor, [completion](AuthSessionAdapterV1& adapter) mutable {
        // The snapshot is copied on the executor, so the reader gets one consistent state and not
        // a view of something still changing.
        replyOn(adapter.m_replies, std::move(completion), AuthResultV1<Snapshot>::success(adapter.m_state->snapshot));
    });
}

void AuthSessionAdapterV1::beginVerification(AuthEvidenceV1 evidence, UUID requestID, AuthCompletionV1<Snapshot> completion) {
    onExecutor(shared_from_this(), *m_executor, [evidence, requestID, completion](AuthSessionAdapterV1& adapter) mutable {
        State& s = *adapter.m_state;
        // An active session has to be ended before another login can begin; the refusal changes
        // nothing.
        if (s.active) {
            replyOn(adapter.m_replies, std::move(completion), AuthResultV1<Snapshot>::failure(Error::invalidTransition()));
            return;
        }
        // Raising the revision overtakes any earlier attempt. From revision 0 the first attempt
        // stores 1; a second one raises it to 2, and a late answer to the first no longer matches.
        ++s.revision;
        s.pending = State::Pending{requestID, evidence, s.revision};
        s.snapshot = Snapshot{Status::pendingVerification, requestID, std::nullopt, std::nullopt};
        replyOn(adapter.m_replies, std::move(completion), AuthResultV1<Snapshot>::success(s.snapshot));
    });
}

namespace {

struct Steps {
    // Drops the session and any pending attempt in memory at once. The raised revision turns away
    // the answers still under way, so none of them can bring the ended session back. Clearing the
    // vault and the web state is left to the caller.
    static void endLocally(AuthSessionAdapterV1::State& s, Status status) {
        ++s.revision;
        s.pending.reset();
        s.active.reset();
        s.snapshot = Snapshot{status, std::nullopt, std::nullopt, std::nullopt};
    }
};

} // namespace

// The private steps, written as free helpers over the adapter's state.
class AuthSessionAdapterStandIn {
public:
    using State = AuthSessionAdapterV1::State;

    // Clears the vault, then the web state, and calls done once both have answered. The web state
    // is cleared even when the vault failed, so one failure does not leave the other part
    // untouched.
    static void clearLocalAuthority(AuthSessionAdapterV1& adapter, ClearDone done) {
        auto self = adapter.shared_from_this();
        adapter.m_vault->removeAll(back<AuthVoidV1>(self, *adapter.m_executor, [done](AuthSessionAdapterV1& a, AuthResultV1<AuthVoidV1> vault) {
            const bool vaultFailed = !vault.succeeded();
            a.m_webAuthority->clearWebAuthority(back<AuthVoidV1>(a.shared_from_this(), *a.m_executor,
                [done, vaultFailed](AuthSessionAdapterV1&, AuthResultV1<AuthVoidV1> web) {
                    // When both fail, the vault's error is the one reported.
                    if (vaultFailed) done(Error::vaultOperationFailed());
                    else if (!web.succeeded()) done(Error::webAuthorityCleanupFailed());
                    else done(std::nullopt);
                }));
        }));
    }

    // Splits failures in two. Being offline or without service says nothing about the credential,
    // so only the snapshot changes; a rejected, expired or revoked login ends the session and
    // clears what is stored.
    static void applyTransportFailure(AuthSessionAdapterV1& adapter, Failure::Case f, UUID requestID, ClearDone done) {
        State& s = *adapter.m_state;
        switch (f) {
        case Failure::Case::offline:
            // The pending attempt and the revision are kept, so verifyPending can be called again
            // with the same evidence once the connection returns.
            s.snapshot = Snapshot{Status::offline, requestID, std::nullopt, std::nullopt};
            done(std::nullopt);
            return;
        case Failure::Case::serviceUnavailable:
            s.snapshot = Snapshot{Status::serviceUnavailable, requestID, std::nullopt, std::nullopt};
            done(std::nullopt);
            return;
        case Failure::Case::verificationRejected: Steps::endLocally(s, Status::verificationRejected); break;
        case Failure::Case::expired: Steps::endLocally(s, Status::expired); break;
        case Failure::Case::revoked: Steps::endLocally(s, Status::revoked); break;
        }
        // Reached by the three final failures, after memory has been reset, so the session is
        // already over while the slower cleanup runs.
        clearLocalAuthority(adapter, std::move(done));
    }

    // `current` tells whether the attempt still stands.
    static void fail(AuthSessionAdapterV1& adapter, const std::exception_ptr& error, UUID requestID,
                     std::function<bool(State&)> current, AuthCompletionV1<Snapshot> completion) {
        State& s = *adapter.m_state;
        // The reference to the adapter stays valid when the reply comes after an asynchronous
        // cleanup, because the continuation that calls it holds a locked pointer to the adapter.
        auto reply = [&adapter, completion](Error e) { replyOn(adapter.m_replies, completion, AuthResultV1<Snapshot>::failure(e)); };
        if (auto f = errorAs<Failure>(error)) {
            // An overtaken attempt must not write state. If the user logged out while the request
            // ran, a late offline answer would otherwise replace signedOut with offline.
            if (!current(s)) return reply(Error::superseded());
            const auto kind = f->kind;
            applyTransportFailure(adapter, kind, requestID, [reply, kind](std::optional<Error> cleared) {
                // A failed cleanup takes the place of the transport error, since stored data may
                // remain and the caller should hear of it.
                reply(cleared ? *cleared : Error::transport(kind));
            });
            return;
        }
        // Errors that are already the adapter's own are passed on unchanged and leave the state
        // alone.
        if (auto e = errorAs<Error>(error)) return reply(*e);
        if (!current(s)) return reply(Error::superseded());
        // An error of an unknown type is treated like an unreachable service: the snapshot changes
        // and nothing stored is cleared.
        s.snapshot = Snapshot{Status::serviceUnavailable, requestID, std::nullopt, std::nullopt};
        reply(Error::transport(Failure::Case::serviceUnavailable));
    }

    // Turns the server's answer into an active session: checks the envelope, checks that the
    // attempt still stands, stores the credential, checks again and only then activates. e is the
    // revision the attempt started with; requiresPending is true for a login and false for a
    // restore, which has no pending attempt.
    static void commitVerified(AuthSessionAdapterV1& adapter, AuthVerifiedEnvelopeV1 v, UUID requestID, std::uint64_t e,
                               bool requiresPending, AuthCompletionV1<Snapshot> completion) {
        State& s = *adapter.m_state;
        auto failWith = [&adapter, completion](Error err) {
            replyOn(adapter.m_replies, completion, AuthResultV1<Snapshot>::failure(err));
        };
        if (v.schemaVersion != AuthEnvelopeV1::schemaVersion) return failWith(Error::unsupportedEnvelopeVersion());
        // The subject must not be empty and the validity must lie strictly after now; an envelope
        // that ends exactly now is refused.
        const bool valid = !v.subjectID.empty() && v.validUntil > adapter.m_now->now();
        if (!valid) {
            // When the attempt has been overtaken as well, the envelope is reported as invalid but
            // the newer state is left untouched.
            if (s.revision != e) return failWith(Error::invalidVerifiedEnvelope());
            // The revision equals e here, so this raises it by one, as endLocally does, and turns
            // away other answers from the same attempt.
            s.revision = e + 1;
            s.pending.reset();
            s.active.reset();
            s.snapshot = Snapshot{Status::expired, std::nullopt, std::nullopt, std::nullopt};
            clearLocalAuthority(adapter, [failWith](std::optional<Error> cleared) {
                failWith(cleared ? *cleared : Error::invalidVerifiedEnvelope());
            });
            return;
        }
        if (s.revision != e) return failWith(Error::superseded());
        // A login must still match its stored attempt by request and by revision, not merely find
        // some attempt pending.
        if (requiresPending && (!s.pending || s.pending->requestID != requestID || s.pending->revision != e))
            return failWith(Error::superseded());
        // A fresh identifier for each commit lets the code below take back exactly the entry it
        // wrote.
        const UUID generation = UUID::random();
        adapter.m_vault->commit(
            AuthCredentialVaultEntryV1(generation, v.credential),
            back<AuthVoidV1>(adapter.shared_from_this(), *adapter.m_executor,
                             [v, requestID, e, generation, completion](AuthSessionAdapterV1& a, AuthResultV1<AuthVoidV1> committed) {
                                 State& st = *a.m_state;
                                 // The session becomes active only after the vault has taken the
                                 // credential, so a failed commit activates nothing.
                                 if (!committed.succeeded()) {
                                     replyOn(a.m_replies, completion, AuthResultV1<Snapshot>::failure(Error::vaultOperationFailed()));
                                     return;
                                 }
                                 // The revision is compared a second time because a logout,
                                 // invalidation or restore may have run while the vault was
                                 // writing.
                                 if (st.revision != e) {
                                     // The entry just written belongs to an overtaken attempt and
                                     // is taken out by its generation, not with removeAll, which
                                     // would also delete an entry stored by a newer login. The
                                     // answer is superseded whether or not the removal succeeds.
                                     a.m_vault->remove(generation, back<AuthVoidV1>(a.shared_from_this(), *a.m_executor,
                                         [completion](AuthSessionAdapterV1& b, AuthResultV1<AuthVoidV1>) {
                                             replyOn(b.m_replies, completion, AuthResultV1<Snapshot>::failure(Error::superseded()));
                                         }));
                                     return;
                                 }
                                 st.active = State::Active{v.subjectID, v.validUntil, v.credential, generation};
                                 st.pending.reset();
                                 st.snapshot = Snapshot{Status::verified, requestID, v.subjectID, v.validUntil};
                                 replyOn(a.m_replies, completion, AuthResultV1<Snapshot>::success(st.snapshot));
                             }));
    }
};

void AuthSessionAdapterV1::verifyPending(AuthCompletionV1<Snapshot> completion) {
    onExecutor(shared_from_this(), *m_executor, [completion](AuthSessionAdapterV1& adapter) mutable {
        State& s = *adapter.m_state;
        // beginVerification has to come first; a logout, restore or invalidation in between drops
        // the attempt and leads here too.
        if (!s.pending) {
            replyOn(adapter.m_replies, std::move(completion), AuthResultV1<Snapshot>::failure(Error::invalidTransition()));
            return;
        }
        const State::Pending attempt = *s.pending;
        // Set again because an earlier try of the same attempt may have left the snapshot at
        // offline or serviceUnavailable.
        s.snapshot = Snapshot{Status::pendingVerification, attempt.requestID, std::nullopt, std::nullopt};
        const auto requestID = attempt.requestID;
        const auto revision = attempt.revision;
        // The attempt stands while it is still the pending one and the revision has not moved. It
        // is evaluated against the state at the time of the answer, not against the copy taken
        // above.
        auto current = [requestID, revision](State& st) {
            return st.pending && st.revision == revision && st.pending->revision == revision && st.pending->requestID == requestID;
        };
        adapter.m_transport->verify(
            AuthVerificationEnvelopeV1(AuthEnvelopeV1::schemaVersion, requestID, attempt.evidence),
            back<AuthVerifiedEnvelopeV1>(adapter.shared_from_this(), *adapter.m_executor,
                                         [requestID, revision, current, completion](AuthSessionAdapterV1& a, AuthResultV1<AuthVerifiedEnvelopeV1> r) {
                                             if (!r.succeeded())
                                                 return AuthSessionAdapterStandIn::fail(a, r.error(), requestID, current, completion);
                                             AuthSessionAdapterStandIn::commitVerified(a, r.value(), requestID, revision, true, completion);
                                         }));
    });
}

// Loads the stored credential and has the server refresh it; the session does not become active
// from the vault's content alone. An empty vault counts as a success that ends in signedOut.
void AuthSessionAdapterV1::restoreAndRefresh(UUID requestID, AuthCompletionV1<Snapshot> completion) {
    onExecutor(shared_from_this(), *m_executor, [requestID, completion](AuthSessionAdapterV1& adapter) mutable {
        adapter.m_vault->load(back<std::optional<AuthCredentialVaultEntryV1>>(
            adapter.shared_from_this(), *adapter.m_executor,
            [requestID, completion](AuthSessionAdapterV1& a, AuthResultV1<std::optional<AuthCredentialVaultEntryV1>> loaded) {
                State& s = *a.m_state;
                // A vault that cannot be read is not taken for an empty one: the call fails and
                // the state stays as it was.
                if (!loaded.succeeded()) {
                    replyOn(a.m_replies, completion, AuthResultV1<Snapshot>::failure(Error::vaultOperationFailed()));
                    return;
                }
                if (!loaded.value()) {
                    Steps::endLocally(s, Status::signedOut);
                    replyOn(a.m_replies, completion, AuthResultV1<Snapshot>::success(s.snapshot));
                    return;
                }
                // From here this restore owns the session: earlier attempts are overtaken, and the
                // session in memory is dropped until the refresh has answered.
                const std::uint64_t e = ++s.revision;
                s.pending.reset();
                s.active.reset();
                s.snapshot = Snapshot{Status::pendingVerification, requestID, std::nullopt, std::nullopt};
                // A restore has no pending attempt to compare, so the revision alone decides
                // whether it still stands.
                auto current = [e](State& st) { return st.revision == e; };
                a.m_transport->refresh(
                    AuthRefreshEnvelopeV1(AuthEnvelopeV1::schemaVersion, requestID, loaded.value()->credential),
                    back<AuthVerifiedEnvelopeV1>(a.shared_from_this(), *a.m_executor,
                                                 [requestID, e, current, completion](AuthSessionAdapterV1& b, AuthResultV1<AuthVerifiedEnvelopeV1> r) {
                                                     if (!r.succeeded())
                                                         return AuthSessionAdapterStandIn::fail(b, r.error(), requestID, current, completion);
                                                     AuthSessionAdapterStandIn::commitVerified(b, r.value(), requestID, e, false, completion);
                                                 }));
            }));
    });
}

void AuthSessionAdapterV1::logout(UUID requestID, AuthCompletionV1<AuthLogoutRemoteDispositionV1> completion) {
    using Disposition = AuthLogoutRemoteDispositionV1;
    onExecutor(shared_from_this(), *m_executor, [requestID, completion](AuthSessionAdapterV1& adapter) mutable {
        State& s = *adapter.m_state;
        std::optional<AuthCredentialV1> credential;
        // Copied before endLocally resets the active session, because the server needs the
        // credential to end the session on its side.
        if (s.active) credential = s.active->credential;
        // The local session ends first, so the user is signed out whatever the vault, the web
        // state or the server answer later.
        Steps::endLocally(s, Status::signedOut);
        // Runs in a fixed order: vault, web state, server. A failure in the first two is
        // remembered rather than returned, so the steps after it still run.
        auto finish = [requestID, completion](AuthSessionAdapterV1& a, std::optional<AuthCredentialV1> c) {
            a.m_vault->removeAll(back<AuthVoidV1>(a.shared_from_this(), *a.m_executor,
                [requestID, completion, c](AuthSessionAdapterV1& b, AuthResultV1<AuthVoidV1> vault) {
                    const bool vaultFailed = !vault.succeeded();
                    b.m_webAuthority->clearWebAuthority(back<AuthVoidV1>(b.shared_from_this(), *b.m_executor,
                        [requestID, completion, c, vaultFailed](AuthSessionAdapterV1& d, AuthResultV1<AuthVoidV1> web) {
                            const bool webFailed = !web.succeeded();
                            // A failed local cleanup outranks the server's answer, and the vault
                            // outranks the web state; the disposition is reported only when both
                            // were cleared.
                            auto answer = [completion, vaultFailed, webFailed](AuthSessionAdapterV1& x, Disposition disposition) {
                                if (vaultFailed)
                                    replyOn(x.m_replies, completion, AuthResultV1<Disposition>::failure(Error::vaultOperationFailed()));
                                else if (webFailed)
                                    replyOn(x.m_replies, completion, AuthResultV1<Disposition>::failure(Error::webAuthorityCleanupFailed()));
                                else
                                    replyOn(x.m_replies, completion, AuthResultV1<Disposition>::success(disposition));
                            };
                            // Without a credential there is nothing to tell the server, so the
                            // remote part counts as not required.
                            if (!c) return answer(d, Disposition::notRequired);
                            d.m_transport->logout(AuthLogoutEnvelopeV1(AuthEnvelopeV1::schemaVersion, requestID, *c),
                                back<AuthVoidV1>(d.shared_from_this(), *d.m_executor, [answer](AuthSessionAdapterV1& y, AuthResultV1<AuthVoidV1> r) {
                                    if (r.succeeded()) return answer(y, Disposition::confirmed);
                                    const auto f = errorAs<Failure>(r.error());
                                    // Being offline or without service means the server was not
                                    // reached and gives deferredOffline; any other error gives
                                    // notConfirmed.
                                    const bool deferred = f && (f->kind == Failure::Case::offline || f->kind == Failure::Case::serviceUnavailable);
                                    answer(y, deferred ? Disposition::deferredOffline : Disposition::notConfirmed);
                                }));
                        }));
                }));
        };
        if (credential) return finish(adapter, credential);
        // With no active session the vault may still hold a credential, for example after a
        // restore that ended offline. It has to be loaded before finish empties the vault.
        adapter.m_vault->load(back<std::optional<AuthCredentialVaultEntryV1>>(
            adapter.shared_from_this(), *adapter.m_executor,
            [finish](AuthSessionAdapterV1& a, AuthResultV1<std::optional<AuthCredentialVaultEntryV1>> loaded) {
                std::optional<AuthCredentialV1> c;
                // A failed load is treated like an empty vault, so the logout goes on with the
                // local cleanup and without the remote call.
                if (loaded.succeeded() && loaded.value()) c = loaded.value()->credential;
                finish(a, c);
            }));
    });
}

void AuthSessionAdapterV1::applyAuthoritativeInvalidation(AuthInvalidationReasonV1 reason, AuthCompletionV1<Snapshot> completion) {
    onExecutor(shared_from_this(), *m_executor, [reason, completion](AuthSessionAdapterV1& adapter) mutable {
        // The session ends in memory before the cleanup starts, so the new status holds even if
        // clearing the vault or the web state then fails.
        Steps::endLocally(*adapter.m_state,
                          reason == AuthInvalidationReasonV1::expired ? Status::expired : Status::revoked);
        AuthSessionAdapterStandIn::clearLocalAuthority(adapter, [&adapter, completion](std::optional<Error> cleared) {
            // The snapshot is read when the cleanup has finished, not when it began, so the answer
            // shows the state as it stands by then.
            if (cleared) replyOn(adapter.m_replies, completion, AuthResultV1<Snapshot>::failure(*cleared));
            else replyOn(adapter.m_replies, completion, AuthResultV1<Snapshot>::success(adapter.m_state->snapshot));
        });
    });
}

} // namespace LQBatchRename
