#include "Infrastructure/FileSystem/FileColdByteStore.h"

#include "Packages/Support/SHA256.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace LQBatchRename::Infrastructure {

namespace {

class FileColdBytes final : public BatchRenameCore::ColdBytes {
public:
    FileColdBytes(FileSystemCalling& calls, int fd, std::size_t size, const BatchRenameCore::SHA256Bytes& digest)
        : m_calls(calls), m_fd(fd), m_size(size), m_digest(digest) {}
    ~FileColdBytes() override { m_calls.close(m_fd); }
    FileColdBytes(const FileColdBytes&) = delete;
    FileColdBytes& operator=(const FileColdBytes&) = delete;

    std::size_t size() const noexcept override { return m_size; }

    std::string read() const override {
        std::string bytes(m_size, '\0');
        std::size_t done = 0;
        while (done < m_size) {
            const ssize_t got = m_calls.readAt(m_fd, bytes.data() + done, m_size - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw BatchRenameCore::ColdBytesUnreadable("kept bytes could not be read back");
            done += static_cast<std::size_t>(got);
        }
        if (BatchRenameCore::sha256(bytes) != m_digest)
            throw BatchRenameCore::ColdBytesUnreadable("kept bytes changed on disk");
        return bytes;
    }

private:
    FileSystemCalling& m_calls;
    const int m_fd;
    const std::size_t m_size;
    const BatchRenameCore::SHA256Bytes m_digest;
};

} // namespace

FileColdByteStore::FileColdByteStore(std::string folder, FileSystemCalling& calls)
    : m_folder(std::move(folder)), m_calls(calls) {}

std::shared_ptr<const BatchRenameCore::ColdBytes> FileColdByteStore::keep(std::string_view bytes) noexcept {
    try {
        const BatchRenameCore::SHA256Bytes digest = BatchRenameCore::sha256(bytes);
        const int fd = m_calls.openAt(AT_FDCWD, m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        // Owns the descriptor from here: dropping it closes the file, which then vanishes.
        std::shared_ptr<const FileColdBytes> kept;
        try {
            kept = std::make_shared<const FileColdBytes>(m_calls, fd, bytes.size(), digest);
        } catch (...) {
            m_calls.close(fd);
            return nullptr;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = m_calls.write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return nullptr;
            done += static_cast<std::size_t>(wrote);
        }
        return kept;
    } catch (...) {
        return nullptr;
    }
}

} // namespace LQBatchRename::Infrastructure
