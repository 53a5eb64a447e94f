#pragma once

// What every fuzz target shares: the input as bytes, the run that lets a reader's documented
// errors pass and nothing else, and a private scratch folder for readers that take a file.

#include "Packages/Support/LQError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace LQFuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Runs `read` and swallows exactly the listed error types: the answers a reader documents for bad
// input. Any other exception escapes, and libFuzzer reports it as a crash.
template <class... Errors>
struct Expecting;

template <>
struct Expecting<> {
    template <class F>
    static void run(F&& read) {
        read();
    }
};

template <class Error, class... Rest>
struct Expecting<Error, Rest...> {
    template <class F>
    static void run(F&& read) {
        try {
            Expecting<Rest...>::run(read);
        } catch (const Error&) {
        }
    }
};

// Stops the run with a message when an invariant of a reader does not hold: a finding.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

// A folder of this process on a memory file system (/dev/shm when it can be written, else the
// temporary folder), removed when the process ends normally. Readers that take a path get their
// files here; emptied before each input. Its name holds the process id ("lq-fuzz-<pid>-…"): a
// process killed before it could remove its folder leaves one that the next target to start
// removes (tools/fuzz.sh also removes what a run leaves, however the run ends).
class ScratchFolder {
public:
    ScratchFolder() {
        namespace fs = std::filesystem;
        const char* tmp = std::getenv("TMPDIR");
        const fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                              : (tmp != nullptr && *tmp != '\0') ? fs::path(tmp)
                                                                 : fs::path("/tmp");
        removeFoldersOfEndedProcesses(base);
        std::string pattern = (base / ("lq-fuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the scratch folder");
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Removes everything inside the folder.
    void clear() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_path, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

    // Writes `bytes` as the file `name` (relative) and returns its path.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        const std::filesystem::path file = m_path / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) fail("cannot write a scratch file");
        return file;
    }

private:
    static void removeFoldersOfEndedProcesses(const std::filesystem::path& base) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("lq-fuzz-", 0) != 0) continue;
            const std::string rest = name.substr(8);
            const std::size_t dash = rest.find('-');
            if (dash == std::string::npos || dash == 0 || rest.find_first_not_of("0123456789") != dash) continue;
            const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    std::filesystem::path m_path;
};

} // namespace LQFuzz
