#pragma once

// Reading an identity as an unprivileged user: root reads past every permission bit, so a test of
// what an identity may not depend on (who may read the item) reads it in a child that has dropped
// to uid 65534.

#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/CanonicalJSON.h"
#include "support/RealFileSystemFixtures.h"

#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {

// The identity `reader` answers for `path` in a child that has dropped to an unprivileged uid;
// nothing when the child could not answer.
inline std::optional<StableFileIdentity> identityReadUnprivileged(const LinuxFileIdentityReader& reader,
                                                                  const std::string& path) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
    const int code = runAsUnprivilegedUser([&] {
        const std::string text = BatchRenameCore::encodeCanonicalJSON(reader.identity(path).toJSON());
        return ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    if (code != 0) return std::nullopt;
    return StableFileIdentity::fromJSON(BatchRenameCore::parseJSON(text));
}

} // namespace LQBatchRename::Infrastructure::Testing
