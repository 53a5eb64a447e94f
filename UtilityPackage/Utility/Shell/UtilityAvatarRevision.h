#pragma once

#include "UtilityPackage/Utility/Models/UserData.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeStateReadable.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// Limits on an image fetched from the service (the avatar, ad icons): the body is refused past
// `maxBytes`, the whole fetch past `timeout`, the decoder past `decoderAllocationLimitMiB`.
struct UtilityServiceImageLimits {
    std::size_t maxBytes = 2 * 1024 * 1024;
    std::chrono::milliseconds timeout{15000};
    int decoderAllocationLimitMiB = 64;
};

// Whether an address may be fetched as a service image: an absolute http or https address with a
// host, no white space or control characters, at most 4096 bytes. Everything else (a file, data
// or custom scheme, a relative or empty address) is refused before any connection is made.
bool utilityIsFetchableServiceImageAddress(std::string_view address);

// The picture address of a user record: its `headPortrait` when the record and the address are
// there and the address can be fetched; absent otherwise (the default avatar is shown).
std::optional<std::string> utilityAvatarPictureAddress(const std::optional<UserData>& userData);

// The avatar's refresh rule. It remembers the user record last seen (the runtime state's at
// construction) and, after every assignment to the runtime state, compares the current record
// with it field by field: a record that changed (sign-in, sign-out, a new picture address, any
// other field) is remembered and raises `revision` by one, then `onRevision` is called; a record
// published again unchanged, or a change of another fact, does nothing. The revision is the
// identity of what the avatar shows: a view drops a picture loaded under an older revision.
// Main executor only. Dropping the object ends the subscription.
class UtilityAvatarRevision {
public:
    UtilityAvatarRevision(std::shared_ptr<UtilityRuntimeStateReadable> runtimeState, std::function<void()> onRevision);
    UtilityAvatarRevision(const UtilityAvatarRevision&) = delete;
    UtilityAvatarRevision& operator=(const UtilityAvatarRevision&) = delete;

    std::int64_t revision() const { return m_revision; }
    const std::optional<UserData>& observedUserData() const { return m_observedUserData; }
    // Read from the live runtime state, not from the remembered record.
    std::optional<std::string> pictureAddress() const;

private:
    void compare();

    std::shared_ptr<UtilityRuntimeStateReadable> m_runtimeState;
    std::function<void()> m_onRevision;
    std::int64_t m_revision = 0;
    std::optional<UserData> m_observedUserData;
    UtilityObservationToken m_token;
};

} // namespace Utility
