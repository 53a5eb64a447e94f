// The file import's folder walk over a real tree of 100,000 files in 1,000 folders on disk (under
// /var/tmp, not tmpfs), beside the same tree walked bare with getdents64 and statx. The tree is
// made once per run and removed at the end; making it is not timed. Both walks read the same
// fields of every entry (type, modification and birth time) and see a warm directory cache.

#include "App/Workspace/WorkspaceFolderWalk.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

const std::string& tree() {
    static const auto scratch = [] {
        auto folder = std::make_unique<LQBench::ScratchFolder>("lq-bench-workspace");
        for (int f = 0; f < kFolders; ++f) {
            LQBench::makeFiles(folder->path() + "/folder-" + std::to_string(f), kFilesPerFolder,
                               LQBench::FileContent::empty);
        }
        return folder;
    }();
    return scratch->path();
}

// getdents64 + statx of every entry, descending into folders through their descriptors.
long bareWalk(int folderFD) {
    long files = 0;
    alignas(struct dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t length = ::getdents64(folderFD, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += record->d_reclen;
            if (record->d_name[0] == '.') continue;
            if (record->d_type == DT_DIR) {
                const int child = ::openat(folderFD, record->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) {
                    files += bareWalk(child);
                    ::close(child);
                }
                continue;
            }
            struct statx status {};
            if (::statx(folderFD, record->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                        STATX_TYPE | STATX_MTIME | STATX_BTIME, &status) == 0 &&
                S_ISREG(status.stx_mode)) {
                ++files;
            }
        }
    }
    return files;
}

void BM_FindBaseline(benchmark::State& state) {
    const std::string& root = tree();
    for (auto _ : state) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const long files = bareWalk(fd);
        ::close(fd);
        if (files != kFolders * kFilesPerFolder) throw std::runtime_error("baseline walk missed files");
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_FindBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// From making the stream to the consumer having read its last event, in batches of 256.
void BM_WalkFolderTree(benchmark::State& state) {
    const std::string& root = tree();
    for (auto _ : state) {
        auto stream = LQBatchRename::WorkspaceFolderWalk::makeFileImportEventStream({root}, 256);
        long files = 0;
        while (auto event = stream->next()) {
            if (const auto* batch = std::get_if<LQBatchRename::FileImportBatch>(&*event)) {
                files += static_cast<long>(batch->items.size());
            }
        }
        if (files != kFolders * kFilesPerFolder) throw std::runtime_error("walk missed files");
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_WalkFolderTree)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
