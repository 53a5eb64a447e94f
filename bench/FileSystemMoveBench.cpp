// The cost of proving and moving one item next to the bare kernel call, on the same folder in
// the same run: identity reads, no-overwrite moves and plain renameat2(RENAME_NOREPLACE), each
// over 10,000 files. "per_item" is the time per file. LQ_BENCH_DIR picks the file system
// (default /tmp).

#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

using namespace LQBatchRename::Infrastructure;

namespace {

// One iteration in every benchmark here covers this many files, so the number sets the folder
// size, the length of each prepared list and the divisor behind per_item.
constexpr int kFiles = 10'000;

// A folder of kFiles empty files named "a<i>", removed afterwards.
class FileFolder {
public:
    FileFolder() {
        const char* base = std::getenv("LQ_BENCH_DIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/lq-move-bench-XXXXXX";
        // mkdtemp replaces the X's inside the buffer it is given, so m_path takes the string only
        // after the call has succeeded.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = pattern;
        for (int i = 0; i < kFiles; ++i) {
            const int fd = ::open(path("a", i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) throw std::runtime_error("create");
            ::close(fd);
        }
    }
    // Removal goes by what the walk finds and not by name, so it works whether a run ended with
    // the files at "a<i>", at "b<i>" or partway between. FTW_DEPTH reports the folder after its
    // contents, which rmdir needs, and FTW_PHYS keeps symbolic links from being followed.
    ~FileFolder() {
        ::nftw(
            m_path.c_str(),
            [](const char* p, const struct stat*, int type, struct FTW*) {
                return type == FTW_DP ? ::rmdir(p) : ::unlink(p);
            },
            16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }
    // Only builds the name: path("b", 7) ends in "/b7", and nothing is created on disk.
    std::string path(const char* prefix, int i) const { return m_path + "/" + prefix + std::to_string(i); }

private:
    std::string m_path;
};

// Call it after the timing loop, when state.iterations() holds the finished rounds. For example,
// 50 rounds are 500,000 files; over 2 s that is a rate of 250,000 per second, which kInvert turns
// into 4 microseconds per file.
void perItem(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFiles,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IdentityRead(benchmark::State& state) {
    FileFolder folder;
    const LinuxFileIdentityReader reader;
    std::vector<std::string> paths;
    // The paths are built ahead of the loop so that string building stays out of the timing.
    for (int i = 0; i < kFiles; ++i) paths.push_back(folder.path("a", i));
    for (auto _ : state) {
        for (const std::string& p : paths) benchmark::DoNotOptimize(reader.identity(p));
    }
    perItem(state);
}

// Each round moves every file from "a<i>" to "b<i>" or back, so no round needs setting up.
void BM_NoOverwriteMove(benchmark::State& state) {
    FileFolder folder;
    auto reader = std::make_shared<LinuxFileIdentityReader>();
    const LinuxNoOverwriteFileSystemEffect effect(LinuxFileSystemCalls::shared(), reader, BatchRenameCore::RenameDiagnosticsV1::disabled());
    std::vector<NoOverwriteMoveRequest> forth, back;
    for (int i = 0; i < kFiles; ++i) {
        const std::string a = folder.path("a", i), b = folder.path("b", i);
        // Read once while the file is still at its "a" name, then used in the requests for both
        // directions.
        const StableFileIdentity identity = reader->identity(a);
        forth.push_back({{BatchRenameCore::UUID::random(), a, identity}, b, identity, ConflictPolicy::noOverwrite,
                         BatchRenameCore::UUID::random(), "item-" + std::to_string(i), std::nullopt});
        back.push_back({{BatchRenameCore::UUID::random(), b, identity}, a, identity, ConflictPolicy::noOverwrite,
                        BatchRenameCore::UUID::random(), "item-" + std::to_string(i), std::nullopt});
    }
    // Must match where the files are: a new folder starts with "a" names, and the flag flips only
    // after a complete round.
    bool forward = true;
    for (auto _ : state) {
        for (const NoOverwriteMoveRequest& request : forward ? forth : back) {
            if (effect.move(request).kind() != NoOverwriteMoveOutcome::Case::moved) {
                // Returning here also skips perItem, so a failed run reports no time per file.
                state.SkipWithError("a move failed");
                return;
            }
        }
        forward = !forward;
    }
    perItem(state);
}

void BM_BareRenameat2(benchmark::State& state) {
    FileFolder folder;
    std::vector<std::string> a, b;
    for (int i = 0; i < kFiles; ++i) {
        a.push_back(folder.path("a", i));
        b.push_back(folder.path("b", i));
    }
    bool forward = true;
    for (auto _ : state) {
        const auto& from = forward ? a : b;
        const auto& to = forward ? b : a;
        for (int i = 0; i < kFiles; ++i) {
            // RENAME_NOREPLACE makes the kernel refuse an existing target, so a file left over at
            // the destination ends the run instead of being overwritten.
            if (::renameat2(AT_FDCWD, from[i].c_str(), AT_FDCWD, to[i].c_str(), RENAME_NOREPLACE) != 0) {
                state.SkipWithError("renameat2 failed");
                return;
            }
        }
        forward = !forward;
    }
    perItem(state);
}

} // namespace

// The time column shows milliseconds per round of kFiles, so 20 ms there equals 2 microseconds in
// per_item.
BENCHMARK(BM_IdentityRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NoOverwriteMove)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareRenameat2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
