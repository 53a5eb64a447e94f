#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/LQError.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace LQBatchRename {

// Why an update check failed or its offer was refused. A closed set: it is thrown by checkers,
// carried by a failed check result and shown to the user as an update message. The raw values
// are the case names and are the JSON form; what() answers the same name.
struct UpdateFailure : BatchRenameCore::LQError {
    enum class Case {
        offline,              // the network is unavailable
        unavailable,          // the update service is not available
        invalidSignature,     // the update's signature did not verify; refused
        rollbackRejected,     // the offered version would be a rollback; refused
        untrustedOrigin,      // the update's source is not trusted; refused
        invalidConfiguration, // the update configuration is invalid
        adapterFailure,       // the update component failed to complete the check
    };

    Case kind = Case::offline;

    UpdateFailure() = default;
    explicit UpdateFailure(Case k) : kind(k) {}

    static UpdateFailure offline() { return UpdateFailure(Case::offline); }
    static UpdateFailure unavailable() { return UpdateFailure(Case::unavailable); }
    static UpdateFailure invalidSignature() { return UpdateFailure(Case::invalidSignature); }
    static UpdateFailure rollbackRejected() { return UpdateFailure(Case::rollbackRejected); }
    static UpdateFailure untrustedOrigin() { return UpdateFailure(Case::untrustedOrigin); }
    static UpdateFailure invalidConfiguration() { return UpdateFailure(Case::invalidConfiguration); }
    static UpdateFailure adapterFailure() { return UpdateFailure(Case::adapterFailure); }

    // The case name ("rollbackRejected").
    std::string_view rawValue() const;
    // Exact, case-sensitive match of a raw value; anything else yields no failure.
    static std::optional<UpdateFailure> fromRawValue(std::string_view text);

    const char* what() const noexcept override;

    friend bool operator==(const UpdateFailure& a, const UpdateFailure& b) noexcept { return a.kind == b.kind; }
};

inline constexpr std::array kUpdateFailureRaw{
    std::pair{UpdateFailure::Case::offline, std::string_view{"offline"}},
    std::pair{UpdateFailure::Case::unavailable, std::string_view{"unavailable"}},
    std::pair{UpdateFailure::Case::invalidSignature, std::string_view{"invalidSignature"}},
    std::pair{UpdateFailure::Case::rollbackRejected, std::string_view{"rollbackRejected"}},
    std::pair{UpdateFailure::Case::untrustedOrigin, std::string_view{"untrustedOrigin"}},
    std::pair{UpdateFailure::Case::invalidConfiguration, std::string_view{"invalidConfiguration"}},
    std::pair{UpdateFailure::Case::adapterFailure, std::string_view{"adapterFailure"}},
};

// JSON form: the raw value as a JSON string.
BatchRenameCore::JSONValue encodeUpdateFailure(const UpdateFailure& failure);
// Throws BatchRenameCore::DecodingError: typeMismatch for a value that is not a string,
// dataCorrupted for a string that is no raw value of the table.
UpdateFailure decodeUpdateFailure(const BatchRenameCore::JSONValue& json);


// How this copy of the application is distributed, and so how its updates are found.
enum class UpdateDistributionChannel {
    directDistributionDMG, // distributed directly as a disk image; a direct-update checker finds updates
    macAppStore,           // distributed through the store; the user is routed to the store listing
};

inline constexpr std::array kUpdateDistributionChannelRaw{
    std::pair{UpdateDistributionChannel::directDistributionDMG, std::string_view{"directDistributionDMG"}},
    std::pair{UpdateDistributionChannel::macAppStore, std::string_view{"macAppStore"}},
};

std::string_view rawValue(UpdateDistributionChannel channel);
// Exact, case-sensitive match of a raw value; anything else yields no channel.
std::optional<UpdateDistributionChannel> updateDistributionChannelFromRawValue(std::string_view text);
// JSON form: the raw value. Decoding throws DecodingError (typeMismatch, dataCorrupted).
BatchRenameCore::JSONValue encodeUpdateDistributionChannel(UpdateDistributionChannel channel);
UpdateDistributionChannel decodeUpdateDistributionChannel(const BatchRenameCore::JSONValue& json);

// A version as a checker reports it. Never parsed or ordered here: two versions are equal when
// both texts are canonically equivalent Unicode (compared after NFC), nothing more.
struct UpdateVersion {
    std::string displayVersion; // as shown to the user
    std::string buildNumber;    // the build identifier

    UpdateVersion() = default;
    UpdateVersion(std::string display, std::string build)
        : displayVersion(std::move(display)), buildNumber(std::move(build)) {}

    friend bool operator==(const UpdateVersion& a, const UpdateVersion& b);
};

// JSON keys "displayVersion" and "buildNumber", both required texts; extra keys are ignored.
BatchRenameCore::JSONValue encodeUpdateVersion(const UpdateVersion& version);
UpdateVersion decodeUpdateVersion(const BatchRenameCore::JSONValue& json);

// A configuration that cannot work, caught when it is built. No payload and no message of its own.
struct UpdateConfigurationError : BatchRenameCore::LQError {
    enum class Case {
        missingTrustReference,    // a blank trust identifier or key digest
        missingListingIdentifier, // a blank store listing identifier
    };
    Case kind = Case::missingTrustReference;

    UpdateConfigurationError() = default;
    explicit UpdateConfigurationError(Case k) : kind(k) {}

    const char* what() const noexcept override;
    friend bool operator==(const UpdateConfigurationError& a, const UpdateConfigurationError& b) noexcept {
        return a.kind == b.kind;
    }
};

// True when nothing is left of `text` once white space and line breaks (Unicode space separators,
// tab, line-break controls, NEL, line and paragraph separators) are trimmed from both ends.
// Malformed UTF-8 is never blank.
bool isBlankUpdateConfigurationText(std::string_view text);

// Whom a direct-update checker trusts: the trusted source and the digest of the signing key it
// must find on an update. Both texts are opaque here and passed to the checker unchanged.
struct UpdateTrustReference {
    std::string identifier;
    std::string expectedKeyDigest;

    // Throws UpdateConfigurationError::missingTrustReference when either text is empty once
    // trimmed of white space and line breaks; stores both untrimmed.
    static UpdateTrustReference make(std::string identifier, std::string expectedKeyDigest);

    friend bool operator==(const UpdateTrustReference&, const UpdateTrustReference&) = default;
};

// JSON keys "identifier" and "expectedKeyDigest", both required texts. Decoding does not validate.
BatchRenameCore::JSONValue encodeUpdateTrustReference(const UpdateTrustReference& trust);
UpdateTrustReference decodeUpdateTrustReference(const BatchRenameCore::JSONValue& json);

// The outcome of one update check.
class UpdateCheckResult {
public:
    enum class Case {
        available,              // a newer version is offered (version())
        failed,                 // the check failed or the offer was refused (failure())
        upToDate,               // the running version is current
        externalRouteAvailable, // the update can be obtained outside the application (store listing)
    };

    static UpdateCheckResult available(UpdateVersion version) { return UpdateCheckResult(std::move(version)); }
    static UpdateCheckResult failed(UpdateFailure failure) { return UpdateCheckResult(failure); }
    static UpdateCheckResult upToDate() { return UpdateCheckResult(Case::upToDate); }
    static UpdateCheckResult externalRouteAvailable() { return UpdateCheckResult(Case::externalRouteAvailable); }

    Case kind() const { return m_kind; }
    // Present only in their own case.
    const UpdateVersion* version() const { return std::get_if<UpdateVersion>(&m_payload); }
    const UpdateFailure* failure() const { return std::get_if<UpdateFailure>(&m_payload); }

    friend bool operator==(const UpdateCheckResult& a, const UpdateCheckResult& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    explicit UpdateCheckResult(Case kind) : m_kind(kind) {}
    explicit UpdateCheckResult(UpdateVersion version) : m_kind(Case::available), m_payload(std::move(version)) {}
    explicit UpdateCheckResult(UpdateFailure failure) : m_kind(Case::failed), m_payload(failure) {}

    Case m_kind;
    std::variant<std::monostate, UpdateVersion, UpdateFailure> m_payload;
};

// Port: one channel's way of checking for updates. checkForUpdates() runs synchronously on the
// caller's thread and never throws: every failure comes back as a failed result. Implementations
// are immutable and may be called from any thread.
class UpdateChecking {
public:
    virtual ~UpdateChecking() = default;
    virtual UpdateDistributionChannel channel() const = 0;
    virtual UpdateCheckResult checkForUpdates() const noexcept = 0;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::UpdateFailure::Case> {
    static constexpr const auto& entries = LQBatchRename::kUpdateFailureRaw;
};

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::UpdateDistributionChannel> {
    static constexpr const auto& entries = LQBatchRename::kUpdateDistributionChannelRaw;
};

template <>
struct std::hash<LQBatchRename::UpdateFailure> {
    std::size_t operator()(const LQBatchRename::UpdateFailure& failure) const noexcept {
        return std::hash<int>{}(static_cast<int>(failure.kind));
    }
};
