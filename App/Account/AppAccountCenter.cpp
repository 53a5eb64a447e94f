/*
 * Runs login, restore, logout and invalidation through the session adapter and turns the answers
 * into a snapshot, a busy flag and a message for the views. Login, restore and logout raise the
 * busy flag, clear the message and call the adapter with a completion wrapped by whileAlive. A
 * success carrying a snapshot is published directly; failures, and both outcomes of logout, go
 * through publishCurrent, which reads the adapter's snapshot again. The busy flag falls after the
 * snapshot and message are published, and the caller's completion runs last.
 */
#include "App/Account/AppAccountCenter.h"

#include "Infrastructure/Services/Auth/AuthSessionAdapterV1.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>

namespace LQBatchRename {

namespace {

using BatchRenameCore::UUID;
using Error = AuthSessionAdapterErrorV1;
using Failure = AuthTransportFailureV1;

constexpr std::string_view kMaskPrefix = "用户 ••••";
constexpr int kVisibleCharacters = 4;

// The last `count` user-perceived characters of `text` (all of it when it has fewer).
std::string lastCharacters(const std::string& text, int count) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) return text;
    characters->setText(unicode);
    // The iterator starts at the end of the text and steps back one character at a time. For
    // "abcdef" and a count of 4 the boundaries go 6, 5, 4, 3, 2, giving "cdef"; for "ab" they go
    // 2, 1, 0 and then DONE, giving the whole text.
    int32_t start = characters->last();
    for (int i = 0; i < count; ++i) {
        const int32_t previous = characters->previous();
        if (previous == icu::BreakIterator::DONE) break;
        start = previous;
    }
    std::string suffix;
    // start is an offset in UTF-16 units of the ICU string, not in bytes of text, so the cut is
    // made on unicode and converted back to UTF-8 afterwards.
    unicode.tempSubString(start).toUTF8String(suffix);
    return suffix;
}

std::string_view transportMessage(Failure::Case failure) {
    switch (failure) {
    case Failure::Case::offline: return "当前离线，无法验证登录状态。";
    case Failure::Case::serviceUnavailable: return "登录服务暂时不可用。";
    case Failure::Case::verificationRejected: return "登录验证未通过。";
    case Failure::Case::expired: return "登录已过期，请重新登录。";
    case Failure::Case::revoked: return "登录已被撤销。";
    }
    // Reached when the value matches none of the named cases; it is worded like
    // serviceUnavailable.
    return "登录服务暂时不可用。";
}

std::string_view adapterMessage(const Error& error) {
    switch (error.kind) {
    // The failure field is consulted for the transport case alone; the other kinds are worded from
    // kind.
    case Error::Case::transport: return transportMessage(error.failure);
    case Error::Case::invalidTransition:
    case Error::Case::unsupportedEnvelopeVersion:
    case Error::Case::invalidVerifiedEnvelope: return "登录响应无效，已拒绝建立会话。";
    case Error::Case::vaultOperationFailed: return "安全凭据存储失败。";
    case Error::Case::webAuthorityCleanupFailed: return "Web 登录状态清理失败。";
    case Error::Case::superseded: return "已有更新的登录请求。";
    }
    return "登录服务暂时不可用，请稍后重试。";
}

void finish(const std::function<void()>& completion) {
    if (completion) completion();
}

} // namespace

AppAccountCenter::AppAccountCenter(std::shared_ptr<AuthSessionAdapterV1> adapter, std::function<void()> requestLoginSurface,
                                   const Clock& clock)
    : m_adapter(std::move(adapter)), m_requestLoginSurface(std::move(requestLoginSurface)), m_clock(clock) {}

// Members are destroyed in reverse order, so m_alive outlives m_observers. Lowering the flag first
// makes an answer that arrives during that teardown do nothing, even though the weak pointer can
// still be locked.
AppAccountCenter::~AppAccountCenter() { *m_alive = false; }

std::optional<std::string> AppAccountCenter::maskedSubject() const {
    if (!m_snapshot.subjectID || m_snapshot.subjectID->empty()) return std::nullopt;
    return std::string(kMaskPrefix) + lastCharacters(*m_snapshot.subjectID, kVisibleCharacters);
}

bool AppAccountCenter::isAuthoritativelyVerified() const {
    // Worked out against the clock at each call, so the answer can turn false as time passes while
    // the snapshot still says verified and no observer is notified.
    return m_snapshot.status == AuthSessionStatusV1::verified && m_snapshot.validUntil &&
           *m_snapshot.validUntil > m_clock.now();
}

void AppAccountCenter::openLogin() {
    if (m_snapshot.status == AuthSessionStatusV1::pendingVerification) return;
    if (m_requestLoginSurface) m_requestLoginSurface();
}

template <class T, class Body>
AuthCompletionV1<T> AppAccountCenter::whileAlive(Body body) {
    // The adapter answers on the main executor, where the centre lives and dies.
    return [alive = std::weak_ptr<bool>(m_alive), this, body = std::move(body)](AuthResultV1<T> result) mutable {
        // The flag is checked before body runs because body holds a bare pointer to the centre.
        // The weak pointer keeps the lambda from extending the flag's life.
        const auto flag = alive.lock();
        if (!flag || !*flag) return;
        body(std::move(result));
    };
}

void AppAccountCenter::restoreSession(std::function<void()> completion) {
    setWorking(true);
    setMessage(std::nullopt);
    m_adapter->restoreAndRefresh(
        UUID::random(), whileAlive<AuthSessionSnapshotV1>([this, completion](AuthResultV1<AuthSessionSnapshotV1> result) {
            if (result.succeeded()) {
                setSnapshot(result.value());
                setWorking(false);
                finish(completion);
                return;
            }
            // An error carries no snapshot, yet the failed operation may have changed the
            // adapter's state, for example to expired, so the state is read again before the busy
            // flag falls.
            publishCurrent(messageFor(result.error()), [this, completion] {
                setWorking(false);
                finish(completion);
            });
        }));
}

void AppAccountCenter::receiveLoginEvidence(AuthEvidenceV1 evidence, std::function<void()> completion) {
    setWorking(true);
    setMessage(std::nullopt);
    // Shared by both steps of the login, so a refusal to begin and a failed verification end the
    // same way: state read again, message shown, busy flag lowered, completion called.
    auto failed = [this, completion](const std::exception_ptr& error) {
        publishCurrent(messageFor(error), [this, completion] {
            setWorking(false);
            finish(completion);
        });
    };
    m_adapter->beginVerification(
        std::move(evidence), UUID::random(),
        whileAlive<AuthSessionSnapshotV1>([this, completion, failed](AuthResultV1<AuthSessionSnapshotV1> begun) {
            if (!begun.succeeded()) return failed(begun.error());
            // The pending state shows while the verification runs.
            setSnapshot(begun.value());
            // Started from the answer of beginVerification, because verifyPending works on the
            // attempt which that call has stored in the adapter.
            m_adapter->verifyPending(
                whileAlive<AuthSessionSnapshotV1>([this, completion, failed](AuthResultV1<AuthSessionSnapshotV1> verified) {
                    if (!verified.succeeded()) return failed(verified.error());
                    setSnapshot(verified.value());
                    setWorking(false);
                    finish(completion);
                }));
        }));
}

void AppAccountCenter::logout(std::function<void()> completion) {
    setWorking(true);
    setMessage(std::nullopt);
    m_adapter->logout(
        UUID::random(),
        whileAlive<AuthLogoutRemoteDispositionV1>([this, completion](AuthResultV1<AuthLogoutRemoteDispositionV1> result) {
            // Stays empty when the remote logout was confirmed or not required, and the message
            // cleared at the start then remains cleared.
            std::optional<std::string> message;
            if (!result.succeeded()) {
                // The adapter ends the session before it cleans up, so the snapshot read below can
                // show a signed-out session although the operation failed.
                message = std::string(kLogoutCleanupMessage);
            } else if (result.value() == AuthLogoutRemoteDispositionV1::deferredOffline ||
                       result.value() == AuthLogoutRemoteDispositionV1::notConfirmed) {
                message = std::string(kOfflineLogoutMessage);
            }
            publishCurrent(std::move(message), [this, completion] {
                setWorking(false);
                finish(completion);
            });
        }));
}

void AppAccountCenter::applyInvalidation(AuthInvalidationReasonV1 reason, std::function<void()> completion) {
    m_adapter->applyAuthoritativeInvalidation(
        reason, whileAlive<AuthSessionSnapshotV1>([this, completion](AuthResultV1<AuthSessionSnapshotV1> result) {
            if (result.succeeded()) {
                // The success answer already holds the snapshot, so no second read is needed here,
                // unlike on the failure path below.
                setSnapshot(result.value());
                setMessage(std::string(kInvalidatedMessage));
                finish(completion);
                return;
            }
            // Clearing failed: the session is ended locally all the same; the error is dropped.
            publishCurrent(std::string(kInvalidatedMessage), [completion] { finish(completion); });
        }));
}

void AppAccountCenter::publishCurrent(std::optional<std::string> message, std::function<void()> then) {
    m_adapter->currentSnapshot(whileAlive<AuthSessionSnapshotV1>(
        [this, message = std::move(message), then = std::move(then)](AuthResultV1<AuthSessionSnapshotV1> current) mutable {
            // The adapter always answers its snapshot; should it not, the last one shown stays.
            if (current.succeeded()) setSnapshot(current.value());
            // A message of none leaves the one cleared at the start of the operation (or set since).
            if (message) setMessage(std::move(message));
            // Runs after the snapshot and message are set, which lets callers lower the busy flag
            // in then and know the result is already published.
            then();
        }));
}

std::string AppAccountCenter::messageFor(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the stored exception's type is recovered for the catch clauses; a null
        // pointer skips it and falls through to the general text.
        if (error) std::rethrow_exception(error);
    } catch (const Error& adapterError) {
        return std::string(adapterMessage(adapterError));
    } catch (...) {
    }
    return "登录服务暂时不可用，请稍后重试。";
}

void AppAccountCenter::setSnapshot(AuthSessionSnapshotV1 snapshot) {
    // The value is stored before observers are told, so an observer that reads the centre from its
    // callback sees the new state. The other two setters keep the same order, and all three notify
    // even when the value is unchanged.
    m_snapshot = std::move(snapshot);
    notify(AppAccountProperty::snapshot);
}

void AppAccountCenter::setWorking(bool working) {
    m_isWorking = working;
    notify(AppAccountProperty::isWorking);
}

void AppAccountCenter::setMessage(std::optional<std::string> message) {
    m_message = std::move(message);
    notify(AppAccountProperty::message);
}

AppAccountObservationToken AppAccountCenter::observe(AppAccountObserver observer) {
    return m_observers.add(std::move(observer));
}

void AppAccountCenter::notify(AppAccountProperty property) { m_observers.notify(property); }

} // namespace LQBatchRename
