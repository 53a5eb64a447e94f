#include "Infrastructure/FileSystem/RenameFailureContextV1.h"

#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/SHA256.h"

#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <syslog.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

RenameFailureContextV1::Sink& installedSink() {
    static RenameFailureContextV1::Sink sink;
    return sink;
}

void systemLog(std::string_view subsystem, std::string_view category, const std::string& line) {
    ::syslog(LOG_USER | LOG_ERR, "%.*s[%.*s] %s", static_cast<int>(subsystem.size()), subsystem.data(),
             static_cast<int>(category.size()), category.data(), line.c_str());
}

const char* truth(bool value) { return value ? "true" : "false"; }

// The immutable and append-only attributes of a regular file or folder, when they can be read.
std::optional<int> attributeFlags(const std::string& path, const struct stat& st) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int flags = 0;
    const int status = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    ::close(fd);
    if (status != 0) return std::nullopt;
    return flags;
}

} // namespace

RenameFailureContextV1::Sink RenameFailureContextV1::installSink(Sink sink) {
    std::scoped_lock lock(sinkMutex());
    Sink previous = std::move(installedSink());
    installedSink() = std::move(sink);
    return previous;
}

std::string RenameFailureContextV1::itemHash(std::string_view itemID) {
    const BatchRenameCore::SHA256Bytes digest = BatchRenameCore::sha256(itemID);
    return BatchRenameCore::lowercaseHex(digest).substr(0, 16);
}

std::string RenameFailureContextV1::snapshot(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "metadata=unknown metadata_errno=" + std::to_string(errno);

    const std::optional<int> flags = attributeFlags(path, st);
    const auto flag = [&flags](int bit) -> std::string {
        return flags ? truth((*flags & bit) != 0) : "unknown";
    };
    std::string text = "metadata=available device=" + std::to_string(static_cast<unsigned long long>(st.st_dev));
    text += " user_locked=" + flag(FS_IMMUTABLE_FL);
    text += " system_locked=" + flag(FS_APPEND_FL);
    text += std::string(" readable=") + truth(::access(path.c_str(), R_OK) == 0);
    text += std::string(" writable=") + truth(::access(path.c_str(), W_OK) == 0);
    text += std::string(" searchable=") + truth(::access(path.c_str(), X_OK) == 0);

    struct statfs fs {};
    const bool haveType = ::statfs(path.c_str(), &fs) == 0;
    text += " volume_local=";
    text += haveType ? truth(LinuxVolumeCapabilityProbe::isLocal(
                           static_cast<std::int64_t>(static_cast<unsigned long>(fs.f_type) & 0xffffffffUL)))
                     : "unknown";
    struct statvfs vfs {};
    text += " volume_read_only=";
    text += ::statvfs(path.c_str(), &vfs) == 0 ? truth((vfs.f_flag & ST_RDONLY) != 0) : "unknown";
    return text;
}

std::string RenameFailureContextV1::line(const std::string& source, const std::string& target,
                                         const std::optional<BatchRenameCore::UUID>& requestID,
                                         const std::optional<std::string>& itemID, std::string_view stage,
                                         std::string_view code, std::optional<std::int32_t> rawErrno,
                                         std::string_view mode, bool published) {
    std::string text = "failure-context request=";
    text += requestID ? requestID->lowercaseString() : "none";
    text += " item=";
    text += itemID ? itemHash(*itemID) : "none";
    text += " mode=";
    text += mode;
    text += " stage=";
    text += stage;
    text += " code=";
    text += code;
    text += " raw_errno=";
    text += rawErrno ? std::to_string(*rawErrno) : "none";
    text += " published=";
    text += truth(published);
    text += " source={" + snapshot(source) + "}";
    text += " source_parent={" + snapshot(ProcessingPaths::parent(source)) + "}";
    text += " target_parent={" + snapshot(ProcessingPaths::parent(target)) + "}";
    return text;
}

void RenameFailureContextV1::record(const std::string& source, const std::string& target,
                                    const std::optional<BatchRenameCore::UUID>& requestID,
                                    const std::optional<std::string>& itemID, std::string_view stage,
                                    std::string_view code, std::optional<std::int32_t> rawErrno,
                                    std::string_view mode, bool published) {
    const std::string text = line(source, target, requestID, itemID, stage, code, rawErrno, mode, published);
    Sink sink;
    {
        std::scoped_lock lock(sinkMutex());
        sink = installedSink();
    }
    if (sink) {
        sink(subsystem, category, text);
    } else {
        systemLog(subsystem, category, text);
    }
}

} // namespace LQBatchRename::Infrastructure
