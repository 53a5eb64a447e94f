/*
 * Runs the login session as a state machine whose steps execute on one serial executor, so the
 * fields in State need no lock. Public calls enter through runOn, change State and reach the ports
 * through await, which brings the answer back to that executor; replies leave on a second one.
 * Other calls can run while a port is busy, so a revision counter marks turning points and is
 * compared again when an answer arrives. Sign-in is beginVerification followed by verifyPending, a
 * stored credential is revived by restoreAndRefresh, and both paths meet in commitVerified.
 */
#include "Infrastructure/Services/Auth/AuthSessionAdapterV1.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::UUID;
using Snapshot = AuthSessionSnapshotV1;
using Status = AuthSessionStatusV1;
using Error = AuthSessionAdapterErrorV1;
using Failure = AuthTransportFailureV1;

namespace {

template <class T>
AuthResultV1<T> refusal(Error error) {
    return AuthResultV1<T>::failure(std::move(error));
}

// How an error raised by the transport is treated.
struct TransportError {
    enum class Kind { failure, adapterError, other };
    Kind kind = Kind::other;
    Failure::Case failure = Failure::Case::serviceUnavailable;
    Error adapterError;
};

// Rethrows the stored exception to learn its type, since an exception_ptr cannot be inspected
// directly. Anything that is neither of the two known types, such as a std::runtime_error out of a
// port, ends as other. The pointer must not be null, because rethrowing a null one is undefined.
TransportError classify(const std::exception_ptr& error) {
    TransportError out;
    try {
        std::rethrow_exception(error);
    } catch (const Failure& f) {
        out.kind = TransportError::Kind::failure;
        out.failure = f.kind;
    } catch (const Error& e) {
        out.kind = TransportError::Kind::adapterError;
        out.adapterError = e;
    } catch (...) {
        out.kind = TransportError::Kind::other;
    }
    return out;
}

} // namespace

// The adapter's fields and steps. Everything here runs on the adapter's serial executor.
struct AuthSessionAdapterV1::State {
    // A begun sign-in that waits for verifyPending. It stays in place when the service is offline
    // or unavailable, so the same evidence can be sent again without a new beginVerification.
    struct PendingAttempt {
        UUID requestID;
        AuthEvidenceV1 evidence;
        std::uint64_t revision;
    };
    struct ActiveSession {
        std::string subjectID;
        Clock::TimePoint validUntil;
        AuthCredentialV1 credential;
        UUID generation;
    };

    using SnapshotDone = std::function<void(AuthResultV1<Snapshot>)>;
    using ClearDone = std::function<void(std::optional<Error>)>;

    explicit State(AuthSessionAdapterV1& owner) : self(owner) {}

    AuthSessionAdapterV1& self;
    // Counts the turning points that make earlier asynchronous work obsolete: a begin, a restore,
    // a logout or a local end. Work remembers the value it started under. If a refresh began at 8
    // and a logout moves the counter to 9, a verified answer to that refresh finds 9 against 8 and
    // ends as superseded.
    std::uint64_t revision = 0;
    std::optional<PendingAttempt> pending;
    std::optional<ActiveSession> active;
    // The state published to callers. It is replaced as a whole at each change, so a field of an
    // older state, such as subjectID, cannot linger.
    Snapshot snapshot{Status::signedOut, std::nullopt, std::nullopt, std::nullopt};

    // Calls a port and resumes with `then` on the adapter's executor, once, if the adapter is still
    // there. A port that throws instead of answering counts as having answered with that error.
    template <class T, class Call, class Then>
    void await(Call call, Then then) {
        // The completion itself holds only weak references, so a port that keeps it for long keeps
        // neither the adapter nor the executor alive.
        std::weak_ptr<AuthSessionAdapterV1> weakAdapter = self.weak_from_this();
        std::weak_ptr<SerialExecutor> weakExecutor = self.m_executor;
        auto answered = std::make_shared<std::atomic<bool>>(false);
        AuthCompletionV1<T> completion = [weakAdapter, weakExecutor, answered,
                                          then = std::move(then)](AuthResultV1<T> result) {
            if (answered->exchange(true)) return; // a port answers once; later answers are ignored
            const std::shared_ptr<SerialExecutor> executor = weakExecutor.lock();
            if (!executor) return;
            executor->post([weakAdapter, then, result = std::move(result)]() mutable {
                // Continuations capture a bare this that points at State. The lock both shows that
                // the adapter still exists and keeps it alive until then returns; if the adapter
                // is gone, the answer is dropped.
                const std::shared_ptr<AuthSessionAdapterV1> adapter = weakAdapter.lock();
                if (!adapter) return;
                then(std::move(result));
            });
        };
        try {
            // Passes a copy, so the completion is still usable in the handler below. A port that
            // answers and then throws has already set the flag, so its exception is ignored.
            call(completion);
        } catch (...) {
            completion(AuthResultV1<T>::failure(std::current_exception()));
        }
    }

    // Raising the revision turns away answers that are still on their way. This touches memory
    // only: a caller that must also drop the stored credential follows it with
    // clearLocalAuthority.
    void endLocally(Status status) {
        ++revision;
        pending.reset();
        active.reset();
        snapshot = Snapshot{status, std::nullopt, std::nullopt, std::nullopt};
    }

    // Removes the stored credential and then the web sign-in state (also when the first failed).
    void clearLocalAuthority(ClearDone done) {
        await<AuthVoidV1>([this](auto completion) { self.m_vault->removeAll(std::move(completion)); },
                          [this, done](AuthResultV1<AuthVoidV1> removed) {
                              const bool vaultFailed = !removed.succeeded();
                              await<AuthVoidV1>(
                                  [this](auto completion) { self.m_webAuthority->clearWebAuthority(std::move(completion)); },
                                  [done, vaultFailed](AuthResultV1<AuthVoidV1> cleared) {
                                      if (vaultFailed) return done(Error::vaultOperationFailed());
                                      if (!cleared.succeeded()) return done(Error::webAuthorityCleanupFailed());
                                      done(std::nullopt);
                                  });
                          });
    }

    // Splits failures by whether the work can be tried again. Offline and serviceUnavailable
    // change just the snapshot, so pending and the revision stand. The other three end the session
    // first and erase the stored credential afterwards, so the state already reads revoked, for
    // example, while the cleanup is still running. done receives a cleanup error or nothing, not
    // the transport failure itself.
    void applyTransportFailure(Failure::Case failure, UUID requestID, ClearDone done) {
        switch (failure) {
        case Failure::Case::offline:
            snapshot = Snapshot{Status::offline, requestID, std::nullopt, std::nullopt};
            return done(std::nullopt);
        case Failure::Case::serviceUnavailable:
            snapshot = Snapshot{Status::serviceUnavailable, requestID, std::nullopt, std::nullopt};
            return done(std::nullopt);
        case Failure::Case::verificationRejected:
            endLocally(Status::verificationRejected);
            return clearLocalAuthority(std::move(done));
        case Failure::Case::expired:
            endLocally(Status::expired);
            return clearLocalAuthority(std::move(done));
        case Failure::Case::revoked:
            endLocally(Status::revoked);
            return clearLocalAuthority(std::move(done));
        }
    }

    // A verify or refresh that the transport failed. `isCurrent` tells whether the session is still
    // on the line of work that made the call.
    void handleTransportError(const std::exception_ptr& error, UUID requestID, bool isCurrent, SnapshotDone done) {
        const TransportError x = classify(error);
        switch (x.kind) {
        case TransportError::Kind::adapterError:
            return done(refusal<Snapshot>(x.adapterError));
        case TransportError::Kind::failure:
            // A stale failure must not overwrite newer work: a revoked answer to an abandoned
            // attempt would otherwise end the session that replaced it.
            if (!isCurrent) return done(refusal<Snapshot>(Error::superseded()));
            // A successful cleanup still ends in failure for the caller. A cleanup error replaces
            // the transport's: revoked with a failing removeAll is reported as
            // vaultOperationFailed, while the session has ended as revoked.
            return applyTransportFailure(x.failure, requestID, [done, failure = x.failure](std::optional<Error> cleared) {
                done(refusal<Snapshot>(cleared ? *cleared : Error::transport(failure)));
            });
        case TransportError::Kind::other:
            if (!isCurrent) return done(refusal<Snapshot>(Error::superseded()));
            // An unrecognised error is treated as an outage, so the stored credential and any
            // pending attempt are kept.
            snapshot = Snapshot{Status::serviceUnavailable, requestID, std::nullopt, std::nullopt};
            return done(refusal<Snapshot>(Error::transport(Failure::Case::serviceUnavailable)));
        }
    }

    // The common end of verify and refresh. The version and the content of the answer are checked
    // before its place in the session; then the credential is written to the vault, and only after
    // that write does the session become active. expected is the revision the work began under.
    // requiresPendingAttempt is true for a sign-in and false for a refresh, which has already
    // cleared pending.
    void commitVerified(AuthVerifiedEnvelopeV1 verified, UUID requestID, std::uint64_t expected,
                        bool requiresPendingAttempt, SnapshotDone done) {
        if (verified.schemaVersion != AuthEnvelopeV1::schemaVersion) {
            return done(refusal<Snapshot>(Error::unsupportedEnvelopeVersion()));
        }
        // The clock is read only for a non-empty subject; a validity ending now is already over.
        const bool valid = !verified.subjectID.empty() && verified.validUntil > self.m_now->now();
        if (!valid) {
            // An unusable answer to abandoned work is reported without touching the newer state or
            // the stored credential.
            if (revision != expected) return done(refusal<Snapshot>(Error::invalidVerifiedEnvelope()));
            // Equals an increment, as the two values were just found equal: 4 becomes 5, and other
            // answers awaited under 4 are now stale.
            revision = expected + 1;
            pending.reset();
            active.reset();
            snapshot = Snapshot{Status::expired, std::nullopt, std::nullopt, std::nullopt};
            return clearLocalAuthority([done](std::optional<Error> cleared) {
                done(refusal<Snapshot>(cleared ? *cleared : Error::invalidVerifiedEnvelope()));
            });
        }
        if (revision != expected) return done(refusal<Snapshot>(Error::superseded()));
        // Stops a second answer for one attempt. Becoming verified resets pending but leaves the
        // revision alone, so if verifyPending was called twice, an answer that arrives after the
        // first has been committed passes the revision test and fails here on the empty pending.
        if (requiresPendingAttempt &&
            (!pending || pending->requestID != requestID || pending->revision != expected)) {
            return done(refusal<Snapshot>(Error::superseded()));
        }
        const UUID generation = UUID::random();
        AuthCredentialVaultEntryV1 entry(generation, verified.credential);
        await<AuthVoidV1>(
            [this, entry = std::move(entry)](auto completion) mutable {
                self.m_vault->commit(std::move(entry), std::move(completion));
            },
            [this, verified = std::move(verified), requestID, expected, generation,
             done](AuthResultV1<AuthVoidV1> committed) mutable {
                // A failed write leaves pending and the snapshot as they were; a session is not
                // activated unless its credential has been stored.
                if (!committed.succeeded()) return done(refusal<Snapshot>(Error::vaultOperationFailed()));
                // Compared again because a logout or a new beginVerification can run while the
                // vault is writing.
                if (revision != expected) {
                    // The session ended or restarted while the entry was written: withdraw exactly
                    // that entry, never a newer one.
                    return await<AuthVoidV1>(
                        [this, generation](auto completion) { self.m_vault->remove(generation, std::move(completion)); },
                        [done](AuthResultV1<AuthVoidV1>) { done(refusal<Snapshot>(Error::superseded())); });
                }
                active = ActiveSession{verified.subjectID, verified.validUntil, verified.credential, generation};
                pending.reset();
                snapshot = Snapshot{Status::verified, requestID, verified.subjectID, verified.validUntil};
                done(AuthResultV1<Snapshot>::success(snapshot));
            });
    }

    // The requestID alone is not enough: beginning again with the same one creates an attempt with
    // a higher revision, and an answer to the old attempt must still count as stale.
    bool isAttemptCurrent(const UUID& requestID, std::uint64_t attemptRevision) const {
        return pending && revision == attemptRevision && pending->revision == attemptRevision &&
               pending->requestID == requestID;
    }

    // Sends a copy of the pending evidence, so the call can be repeated after an offline or
    // serviceUnavailable answer. Without a pending attempt it fails with invalidTransition and
    // contacts no port.
    void verifyPending(SnapshotDone done) {
        if (!pending) return done(refusal<Snapshot>(Error::invalidTransition()));
        const UUID requestID = pending->requestID;
        const std::uint64_t attemptRevision = pending->revision;
        snapshot = Snapshot{Status::pendingVerification, requestID, std::nullopt, std::nullopt};
        AuthVerificationEnvelopeV1 envelope(AuthEnvelopeV1::schemaVersion, requestID, pending->evidence);
        await<AuthVerifiedEnvelopeV1>(
            [this, envelope = std::move(envelope)](auto completion) mutable {
                self.m_transport->verify(std::move(envelope), std::move(completion));
            },
            [this, requestID, attemptRevision, done](AuthResultV1<AuthVerifiedEnvelopeV1> answer) mutable {
                if (!answer.succeeded()) {
                    return handleTransportError(answer.error(), requestID,
                                                isAttemptCurrent(requestID, attemptRevision), done);
                }
                commitVerified(std::move(answer.value()), requestID, attemptRevision, true, done);
            });
    }

    // Revives a session from the vault in two asynchronous steps, load and then refresh. An empty
    // vault is a normal outcome and yields signedOut as a success, while a failed load is an error
    // that leaves the state untouched.
    void restoreAndRefresh(UUID requestID, SnapshotDone done) {
        await<std::optional<AuthCredentialVaultEntryV1>>(
            [this](auto completion) { self.m_vault->load(std::move(completion)); },
            [this, requestID, done](AuthResultV1<std::optional<AuthCredentialVaultEntryV1>> loaded) {
                if (!loaded.succeeded()) return done(refusal<Snapshot>(Error::vaultOperationFailed()));
                if (!loaded.value()) {
                    endLocally(Status::signedOut);
                    return done(AuthResultV1<Snapshot>::success(snapshot));
                }
                // Taken only once a credential has been found. The new value is the refresh's own
                // mark, and it also makes a verification that is still under way obsolete.
                const std::uint64_t expected = ++revision;
                pending.reset();
                active.reset();
                snapshot = Snapshot{Status::pendingVerification, requestID, std::nullopt, std::nullopt};
                AuthRefreshEnvelopeV1 envelope(AuthEnvelopeV1::schemaVersion, requestID, loaded.value()->credential);
                await<AuthVerifiedEnvelopeV1>(
                    [this, envelope = std::move(envelope)](auto completion) mutable {
                        self.m_transport->refresh(std::move(envelope), std::move(completion));
                    },
                    [this, requestID, expected, done](AuthResultV1<AuthVerifiedEnvelopeV1> answer) mutable {
                        if (!answer.succeeded()) {
                            return handleTransportError(answer.error(), requestID, revision == expected, done);
                        }
                        commitVerified(std::move(answer.value()), requestID, expected, false, done);
                    });
            });
    }

    // Ends the session in memory at once, then empties the vault, clears the web state and last of
    // all tells the service, so the local sign-out does not wait for the network. A failure in one
    // step does not keep the later ones from being tried.
    void logout(UUID requestID, std::function<void(AuthResultV1<AuthLogoutRemoteDispositionV1>)> done) {
        ++revision;
        std::optional<AuthCredentialV1> known;
        // Copied out before active is reset, as the service call needs it after memory and vault
        // have been cleared.
        if (active) known = active->credential;
        pending.reset();
        active.reset();
        snapshot = Snapshot{Status::signedOut, std::nullopt, std::nullopt, std::nullopt};

        auto clearThenTell = [this, requestID, done](std::optional<AuthCredentialV1> credential) {
            await<AuthVoidV1>(
                [this](auto completion) { self.m_vault->removeAll(std::move(completion)); },
                [this, requestID, done, credential](AuthResultV1<AuthVoidV1> removed) {
                    const bool vaultFailed = !removed.succeeded();
                    await<AuthVoidV1>(
                        [this](auto completion) { self.m_webAuthority->clearWebAuthority(std::move(completion)); },
                        [this, requestID, done, credential, vaultFailed](AuthResultV1<AuthVoidV1> cleared) {
                            const bool webFailed = !cleared.succeeded();
                            auto finish = [done, vaultFailed, webFailed](AuthLogoutRemoteDispositionV1 disposition) {
                                using Result = AuthResultV1<AuthLogoutRemoteDispositionV1>;
                                // Local failures outrank the service's answer: even a confirmed
                                // remote logout is reported as vaultOperationFailed if removing
                                // the stored credential failed.
                                if (vaultFailed) return done(refusal<AuthLogoutRemoteDispositionV1>(Error::vaultOperationFailed()));
                                if (webFailed) return done(refusal<AuthLogoutRemoteDispositionV1>(Error::webAuthorityCleanupFailed()));
                                done(Result::success(disposition));
                            };
                            if (!credential) return finish(AuthLogoutRemoteDispositionV1::notRequired);
                            AuthLogoutEnvelopeV1 envelope(AuthEnvelopeV1::schemaVersion, requestID, *credential);
                            await<AuthVoidV1>(
                                [this, envelope = std::move(envelope)](auto completion) mutable {
                                    self.m_transport->logout(std::move(envelope), std::move(completion));
                                },
                                [finish](AuthResultV1<AuthVoidV1> told) {
                                    if (told.succeeded()) return finish(AuthLogoutRemoteDispositionV1::confirmed);
                                    const TransportError x = classify(told.error());
                                    // Only a classified transport failure can count as
                                    // unreachable, so an exception of another type gives
                                    // notConfirmed. Neither outcome makes the logout itself fail.
                                    const bool unreachable =
                                        x.kind == TransportError::Kind::failure &&
                                        (x.failure == Failure::Case::offline || x.failure == Failure::Case::serviceUnavailable);
                                    finish(unreachable ? AuthLogoutRemoteDispositionV1::deferredOffline
                                                       : AuthLogoutRemoteDispositionV1::notConfirmed);
                                });
                        });
                });
        };

        if (known) return clearThenTell(std::move(known));
        // No session in memory: the stored credential, if any, is the one to withdraw at the service.
        await<std::optional<AuthCredentialVaultEntryV1>>(
            [this](auto completion) { self.m_vault->load(std::move(completion)); },
            [clearThenTell](AuthResultV1<std::optional<AuthCredentialVaultEntryV1>> loaded) {
                std::optional<AuthCredentialV1> stored;
                // A failed load is treated like an empty vault: both clearing steps still run, and
                // the service is not told.
                if (loaded.succeeded() && loaded.value()) stored = loaded.value()->credential;
                clearThenTell(std::move(stored));
            });
    }

    // Applies the service's verdict without calling the transport. The state ends before the
    // cleanup starts, so a cleanup error can reach the caller although the session has already
    // ended as expired or revoked.
    void applyAuthoritativeInvalidation(AuthInvalidationReasonV1 reason, SnapshotDone done) {
        endLocally(reason == AuthInvalidationReasonV1::expired ? Status::expired : Status::revoked);
        clearLocalAuthority([this, done](std::optional<Error> cleared) {
            if (cleared) return done(refusal<Snapshot>(*cleared));
            done(AuthResultV1<Snapshot>::success(snapshot));
        });
    }
};

// Hands out the adapter in a shared_ptr, which runOn and await depend on. A null clock or executor
// is replaced by a default; the three ports are called without a null test and must be present.
// replies is not owned and must outlive the adapter and any reply still to be posted.
std::shared_ptr<AuthSessionAdapterV1> AuthSessionAdapterV1::create(std::shared_ptr<AuthTransportV1> transport,
                                                                   std::shared_ptr<AuthCredentialVaultV1> vault,
                                                                   std::shared_ptr<WebAuthorityClearingV1> webAuthority,
                                                                   MainExecutor& replies,
                                                                   std::shared_ptr<const Clock> now,
                                                                   std::shared_ptr<SerialExecutor> executor) {
    if (!now) now = std::make_shared<SystemClock>();
    if (!executor) executor = std::make_shared<ThreadSerialExecutor>();
    return std::shared_ptr<AuthSessionAdapterV1>(new AuthSessionAdapterV1(
        std::move(transport), std::move(vault), std::move(webAuthority), replies, std::move(now), std::move(executor)));
}

AuthSessionAdapterV1::AuthSessionAdapterV1(std::shared_ptr<AuthTransportV1> transport,
                                           std::shared_ptr<AuthCredentialVaultV1> vault,
                                           std::shared_ptr<WebAuthorityClearingV1> webAuthority, MainExecutor& replies,
                                           std::shared_ptr<const Clock> now, std::shared_ptr<SerialExecutor> executor)
    : m_transport(std::move(transport)), m_vault(std::move(vault)), m_webAuthority(std::move(webAuthority)),
      m_replies(replies), m_now(std::move(now)), m_executor(std::move(executor)),
      m_state(std::make_unique<State>(*this)) {}

// Defaulted here because destroying m_state needs the full definition of State above.
AuthSessionAdapterV1::~AuthSessionAdapterV1() = default;

namespace {

// Runs `work` on the adapter's executor while the adapter exists; `work` answers through `reply`,
// which hands the result to the caller's completion on the reply executor.
template <class T, class Work>
void runOn(const std::shared_ptr<AuthSessionAdapterV1>& adapter, SerialExecutor& executor, MainExecutor& replies,
           AuthCompletionV1<T> completion, Work work) {
    // The queued job does not keep the adapter alive. If the last owner lets go before the job
    // runs, the work is skipped and the completion is not called.
    std::weak_ptr<AuthSessionAdapterV1> weak = adapter;
    executor.post([weak, &replies, completion = std::move(completion), work = std::move(work)]() mutable {
        const std::shared_ptr<AuthSessionAdapterV1> alive = weak.lock();
        if (!alive) return;
        work([&replies, completion](AuthResultV1<T> result) {
            replies.post([completion, result = std::move(result)] { completion(result); });
        });
    });
}

} // namespace

void AuthSessionAdapterV1::currentSnapshot(AuthCompletionV1<AuthSessionSnapshotV1> completion) {
    runOn<Snapshot>(shared_from_this(), *m_executor, m_replies, std::move(completion),
                    [this](auto reply) { reply(AuthResultV1<Snapshot>::success(m_state->snapshot)); });
}

// Only records the attempt; the transport is contacted by verifyPending. A verified session must
// be ended before another sign-in can begin, whereas a waiting attempt is replaced.
void AuthSessionAdapterV1::beginVerification(AuthEvidenceV1 evidence, UUID requestID,
                                             AuthCompletionV1<AuthSessionSnapshotV1> completion) {
    runOn<Snapshot>(shared_from_this(), *m_executor, m_replies, std::move(completion),
                    [this, evidence = std::move(evidence), requestID](auto reply) mutable {
                        State& s = *m_state;
                        if (s.active) return reply(refusal<Snapshot>(Error::invalidTransition()));
                        // Must precede the emplace below, which stamps the attempt with the new
                        // value.
                        ++s.revision;
                        s.pending.reset(); // an earlier attempt is replaced without notice
                        s.pending.emplace(State::PendingAttempt{requestID, std::move(evidence), s.revision});
                        s.snapshot = Snapshot{Status::pendingVerification, requestID, std::nullopt, std::nullopt};
                        reply(AuthResultV1<Snapshot>::success(s.snapshot));
                    });
}

void AuthSessionAdapterV1::verifyPending(AuthCompletionV1<AuthSessionSnapshotV1> completion) {
    runOn<Snapshot>(shared_from_this(), *m_executor, m_replies, std::move(completion),
                    [this](auto reply) { m_state->verifyPending(std::move(reply)); });
}

void AuthSessionAdapterV1::restoreAndRefresh(UUID requestID, AuthCompletionV1<AuthSessionSnapshotV1> completion) {
    runOn<Snapshot>(shared_from_this(), *m_executor, m_replies, std::move(completion),
                    [this, requestID](auto reply) { m_state->restoreAndRefresh(requestID, std::move(reply)); });
}

void AuthSessionAdapterV1::logout(UUID requestID, AuthCompletionV1<AuthLogoutRemoteDispositionV1> completion) {
    runOn<AuthLogoutRemoteDispositionV1>(
        shared_from_this(), *m_executor, m_replies, std::move(completion),
        [this, requestID](auto reply) { m_state->logout(requestID, std::move(reply)); });
}

void AuthSessionAdapterV1::applyAuthoritativeInvalidation(AuthInvalidationReasonV1 reason,
                                                          AuthCompletionV1<AuthSessionSnapshotV1> completion) {
    runOn<Snapshot>(shared_from_this(), *m_executor, m_replies, std::move(completion),
                    [this, reason](auto reply) { m_state->applyAuthoritativeInvalidation(reason, std::move(reply)); });
}

} // namespace LQBatchRename
