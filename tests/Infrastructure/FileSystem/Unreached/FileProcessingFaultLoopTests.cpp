// Fault loops: one batch (and its undo) is run again and again with the N-th call of one port
// failing, N = 0, 1, 2, … until a run passes without meeting the failure. After every run no
// item is lost, no item exists twice where it was moved, nothing that was there before is
// overwritten, nothing half-written lies under a real name, and an item reported as a
// retryable failure has not been touched.

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/Unreached/FileProcessingExecutorV1.h"
#include "Infrastructure/FileSystem/FileTreeRemoval.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Infrastructure/FileSystem/RenameFailureContextV1.h"
#include "support/FakeFileIdentityReader.h"
#include "support/FakeFileProcessingJournal.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <map>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::UUID;
using Testing::FakeFileIdentityReader;
using Testing::FakeFileProcessingJournal;
using Testing::FakeFileSystemCalls;
using Testing::makeFolder;
using Testing::namesIn;
using Testing::readFile;
using Testing::TemporaryFolder;
using Testing::writeFile;
using FileProcessingFaultLoopMode = FileProcessingModeV1;
using Policy = FileProcessingConflictPolicyV1;
using FileProcessingFaultLoopS = FileProcessingItemStateV1;

// The no-overwrite move that answers a failure, without moving, at its N-th call.
class FaultyMover final : public NoOverwriteFileSystemEffecting {
public:
    // Sharing the reader with the rest of the run means that any identity read made inside a move
    // counts, and can fail, like a read made by the executor itself.
    explicit FaultyMover(std::shared_ptr<const FileIdentityReading> reader)
        : m_real(LinuxFileSystemCalls::shared(), std::move(reader), BatchRenameCore::RenameDiagnosticsV1::disabled()) {}
    // The index is zero-based and counts from the construction of the mover, not from this call.
    // After 3 moves, failing the second of the coming ones needs index 4, so runOnce adds the
    // calls already made to n.
    void failAt(int index, int error) {
        m_failAt = index;
        m_error = error;
    }
    int calls() const { return m_calls; }
    NoOverwriteMoveOutcome move(const NoOverwriteMoveRequest& request) const override {
        // The old count is compared before it is raised, so failAt(0) hits the very first call.
        // Equality makes the failure strike once: the calls after it reach the real move again,
        // which shows how the batch carries on or rolls back. The error number becomes an outcome
        // through the real effect's own mapping, so the executor sees the answer a failing system
        // call would give.
        if (m_calls++ == m_failAt) return LinuxNoOverwriteFileSystemEffect::outcome(m_error);
        return m_real.move(request);
    }

private:
    LinuxNoOverwriteFileSystemEffect m_real;
    // Mutable because the interface declares move const, yet each call has to be counted.
    mutable int m_calls = 0;
    // The count starts at 0 and never equals -1, so a mover that was not armed passes its calls
    // through.
    int m_failAt = -1;
    int m_error = 0;
};

// The three collaborators of the executor that can be made to fail. The labels print the numeric
// value, so port=1 is the reader.
enum class Port { calls, reader, mover };
enum class Phase { execute, undo };

// One mode and policy under test. The name becomes the suffix of the test name, so it has to be
// unique and made of letters, digits or underscores.
struct Scenario {
    const char* name;
    FileProcessingFaultLoopMode mode;
    Policy policy;
};

struct ItemSpec {
    std::string id;
    std::string sourceName;
    std::string newName;
    bool isDirectory;
    std::string alternativeName; // the first free name when the new one is taken
};

// Anything that cannot be digested, such as an absent path, gives nullopt, which compares unequal
// to a real digest; check can therefore ask "is the item here?" without handling errors. The real
// system calls are used instead of the counting fake, so looking at the result neither shifts the
// count nor meets the armed failure.
std::optional<DigestV1> digestAt(const std::string& path, bool isDirectory) {
    try {
        return isDirectory ? LinuxDirectoryContentDigestV1::digest(path, LinuxFileSystemCalls::shared()) : LinuxFileContentDigestV1::digest(path, LinuxFileSystemCalls::shared());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Owns the folder tree of a single run: it builds the starting state, makes the plan from it and
// later compares the disk with what it recorded at the start.
class OneRun {
public:
    OneRun(const std::string& root, const Scenario& scenario) : m_scenario(scenario) {
        m_source = root + "/src";
        m_destination = root + "/dst";
        makeFolder(root);
        makeFolder(m_source);
        makeFolder(m_destination);
        writeFile(m_source + "/a.txt", "alpha");
        writeFile(m_source + "/b.txt", "beta");
        makeFolder(m_source + "/dir");
        // The folder item holds a file and a link, so its digest covers more than one kind of
        // entry. The link target is relative and still resolves inside the folder after the folder
        // is renamed or moved.
        writeFile(m_source + "/dir/inner", std::string(70000, 'i'));
        ::symlink("inner", (m_source + "/dir/link").c_str());
        // Item a wants a name that an occupant already holds: it stops as a conflict under
        // no-overwrite and becomes taken(1).txt under automatic rename. Items b and d find their
        // names free, with d taking the directory path through the executor.
        m_items = {{"a", "a.txt", "taken.txt", false, "taken(1).txt"},
                   {"b", "b.txt", "b2.txt", false, "b2(1).txt"},
                   {"d", "dir", "dir2", true, "dir2(1)"}};
        // targetFolder depends on both folder members, so they have to be set before this point.
        // In place the occupant sits beside the sources, otherwise in the destination.
        m_occupants[targetFolder() + "/taken.txt"] = "occupant";
        for (const auto& [path, content] : m_occupants) writeFile(path, content);
        for (const ItemSpec& item : m_items) {
            // Taken before the batch runs, these digests are the reference for all later checks.
            // insert_or_assign does not need a default-constructed digest, as operator[] would.
            m_digests.insert_or_assign(item.id, *digestAt(m_source + "/" + item.sourceName, item.isDirectory));
        }
    }

    std::string targetFolder() const { return m_scenario.mode == FileProcessingFaultLoopMode::inPlace ? m_source : m_destination; }

    // Reads identities through the run's own reader, so these calls are counted too. runOnce takes
    // its starting counts after planning for that reason, and a plan never meets the armed
    // failure.
    FileProcessingPlanV1 plan(const std::shared_ptr<const FileIdentityReading>& reader) const {
        std::vector<FileProcessingItemV1> items;
        for (const ItemSpec& item : m_items) {
            const std::string path = m_source + "/" + item.sourceName;
            items.push_back({item.id, {UUID::random(), path, reader->identity(path)}, item.newName});
        }
        std::optional<FileProcessingDestinationV1> destination;
        // The planner refuses a destination for an in-place batch and demands one for the other
        // modes.
        if (m_scenario.mode != FileProcessingFaultLoopMode::inPlace) {
            destination = FileProcessingDestinationV1{{UUID::random(), m_destination, reader->identity(m_destination)}};
        }
        return FileProcessingPlannerV1(reader).makePlan(UUID::random(), items, m_scenario.mode, destination,
                                                        m_scenario.policy, DigestV1::sha256("preview"));
    }

    // Nothing lost, duplicated, overwritten or half-written; results that invite a retry name
    // items that were not touched, and committed results name items that are where they say.
    void check(const std::vector<FileProcessingItemResultV1>& results, Phase phase, const std::string& label) const {
        SCOPED_TRACE(label);
        for (const auto& [path, content] : m_occupants) EXPECT_EQ(readFile(path), content) << path;

        const bool copying = m_scenario.mode == FileProcessingFaultLoopMode::copyToFolder;
        std::map<std::string, const ItemSpec*> targetNames;
        for (const ItemSpec& item : m_items) {
            // Both possible names lead to the same item, because which one is used depends on the
            // policy and on what was free at the time.
            targetNames[item.newName] = &item;
            targetNames[item.alternativeName] = &item;
        }
        for (const std::string& name : namesIn(targetFolder())) {
            if (m_occupants.count(targetFolder() + "/" + name) != 0) continue;
            // Leftovers with this prefix are tolerated here but are not counted as the item below,
            // so a move that leaves its item only under such a name is still reported as lost.
            if (name.rfind(".lqbatchrename-", 0) == 0) continue; // staging or set aside: never a real name
            if (auto it = targetNames.find(name); it != targetNames.end()) {
                // A partly copied file or folder has a different digest, or none, and fails here
                // even if its result claims nothing about it.
                EXPECT_EQ(digestAt(targetFolder() + "/" + name, it->second->isDirectory), m_digests.at(it->second->id))
                    << "a real name holds something else than the item: " << name;
                continue;
            }
            bool isSource = false;
            // In place, sources that have not been renamed share the folder with the targets and
            // are expected. In a separate destination a source name has no business, so it counts
            // as unexpected.
            for (const ItemSpec& item : m_items) isSource = isSource || (targetFolder() == m_source && name == item.sourceName);
            EXPECT_TRUE(isSource) << "unexpected entry " << name;
        }

        for (const ItemSpec& item : m_items) {
            const DigestV1& digest = m_digests.at(item.id);
            const bool atSource = digestAt(m_source + "/" + item.sourceName, item.isDirectory) == digest;
            int atTargets = 0;
            for (const std::string& name : {item.newName, item.alternativeName}) {
                if (digestAt(targetFolder() + "/" + name, item.isDirectory) == digest) ++atTargets;
            }
            if (copying) {
                EXPECT_TRUE(atSource) << item.id << ": the source of a copy changed";
                // None is allowed as well as one, since the copy may have failed or been undone;
                // two would mean the item was copied under both names.
                EXPECT_LE(atTargets, 1) << item.id;
            } else {
                // The item must be in exactly one place. Renamed to taken(1).txt it counts 0 + 1;
                // a sum of 0 means it is lost and 2 means it was duplicated.
                EXPECT_EQ(int(atSource) + atTargets, 1) << item.id << ": lost or duplicated";
            }

            const FileProcessingItemResultV1* result = nullptr;
            for (const auto& r : results) {
                if (r.itemID == item.id) result = &r;
            }
            // An item without a result has still gone through the checks on disk above; only the
            // comparison with its reported state is left out.
            if (result == nullptr) continue;
            // The same three states that retryFailedOnly picks for a new attempt, so an item in
            // one of them must still be where the new plan will look for it.
            const bool retryable = result->state == FileProcessingFaultLoopS::conflict || result->state == FileProcessingFaultLoopS::permission || result->state == FileProcessingFaultLoopS::failed;
            if (phase == Phase::execute) {
                if (retryable) {
                    EXPECT_TRUE(atSource && atTargets == 0)
                        << item.id << " reported " << result->errorCode.value_or("") << " but was touched";
                }
                if (result->state == FileProcessingFaultLoopS::committed) {
                    // The assertion leaves check at once when the name is absent, which guards the
                    // dereference below.
                    ASSERT_TRUE(result->finalName.has_value());
                    EXPECT_EQ(digestAt(targetFolder() + "/" + *result->finalName, item.isDirectory), digest) << item.id;
                }
            } else if (result->state == FileProcessingFaultLoopS::committed) {
                // For an undo, committed means the item is back: present at its source and gone
                // from both target names. This holds for copies too, whose source never left.
                EXPECT_TRUE(atSource && atTargets == 0) << item.id << " reported undone but was not";
            }
        }
    }

private:
    Scenario m_scenario;
    std::string m_source;
    std::string m_destination;
    std::vector<ItemSpec> m_items;
    std::map<std::string, std::string> m_occupants;
    std::map<std::string, DigestV1> m_digests;
};

class FileProcessingFaultLoop : public ::testing::TestWithParam<Scenario> {
protected:
    TemporaryFolder tmp;
    RenameFailureContextV1::Sink previousSink;
    // Members are initialised in declaration order, so tmp has to stay above base.
    std::string base = tmp.path();
    void SetUp() override {
        // The induced failures would flood the log, so a sink that discards them is installed. The
        // one it replaces is kept and put back in TearDown, so that later tests are not silenced.
        previousSink = RenameFailureContextV1::installSink([](std::string_view, std::string_view, const std::string&) {});
        // Thousands of runs: on a memory file system where the machine allows, so that every
        // fsync does not wait for a disk. The code under test is the same either way.
        if (Testing::runningAsRoot()) {
            makeFolder(tmp / "mem");
            // An empty answer is taken as a successful mount. Otherwise base stays the plain
            // temporary folder and the loops run there, more slowly.
            if (tmp.mountTmpfs(tmp / "mem").empty()) base = tmp / "mem";
        }
    }
    void TearDown() override { RenameFailureContextV1::installSink(previousSink); }

    // Runs the batch and its undo with the N-th call of `port` in `phase` failing; answers
    // whether the failure was met.
    bool runOnce(Port port, Phase phase, int n, int error) {
        const std::string label = std::string(GetParam().name) + " port=" + std::to_string(int(port)) +
                                  " phase=" + std::to_string(int(phase)) + " n=" + std::to_string(n) +
                                  " errno=" + std::to_string(error);
        // Each run in a fresh folder; the previous one is dropped to keep the memory file system small.
        if (m_runs > 0) {
            const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            try {
                // A removal that fails is ignored: the leftover takes up space but cannot mix with
                // a later run, because run numbers are not reused.
                FileTreeRemoval::removeEntry(LinuxFileSystemCalls::shared(), fd, "run-" + std::to_string(m_runs - 1));
            } catch (const std::exception&) {
            }
            ::close(fd);
        }
        OneRun run(base + "/run-" + std::to_string(m_runs++), GetParam());
        auto reader = std::make_shared<FakeFileIdentityReader>();
        FakeFileSystemCalls calls;
        auto mover = std::make_shared<FaultyMover>(reader);
        auto journal = std::make_shared<FakeFileProcessingJournal>();
        FileProcessingExecutorV1 executor(reader, journal, mover, calls);
        const FileProcessingPlanV1 plan = run.plan(reader);

        // The index n counts from the start of the phase, while the fakes count from their
        // construction. With 12 reads made during planning, n = 2 arms index 14, the third read of
        // the batch.
        int readsBefore = reader->calls();
        int callsBefore = calls.calls();
        int movesBefore = mover->calls();
        // The captures are by reference, so the same lambda serves the undo once the starting
        // counts have been read again.
        auto arm = [&] {
            if (port == Port::reader) reader->failAt(readsBefore + n, error);
            if (port == Port::calls) calls.failAt(callsBefore + n, error);
            if (port == Port::mover) mover->failAt(movesBefore + n, error);
        };
        // Continuing that example, index 14 has been reached when the count stands at 15 or more,
        // hence the strict comparison. The system-call fake is asked for its failures directly.
        auto met = [&] {
            if (port == Port::reader) return reader->calls() > readsBefore + n;
            if (port == Port::calls) return calls.failures() > 0;
            return mover->calls() > movesBefore + n;
        };

        if (phase == Phase::execute) arm();
        const FileProcessingBatchResultV1 executed = executor.execute(plan, [] { return false; });
        run.check(executed.items, Phase::execute, label + " after execute");
        if (phase == Phase::execute && !met()) {
            // The failure was never met: the batch must have run through; only the item whose
            // name is taken stops under no-overwrite.
            for (const auto& item : executed.items) {
                const bool blocked = item.itemID == "a" && GetParam().policy == Policy::noOverwrite;
                EXPECT_EQ(item.state, blocked ? FileProcessingFaultLoopS::conflict : FileProcessingFaultLoopS::committed) << label << " " << item.itemID;
            }
            return false;
        }

        // Executing has moved the counters on, so without new starting counts an undo failure
        // would be armed at an index already passed.
        readsBefore = reader->calls();
        callsBefore = calls.calls();
        movesBefore = mover->calls();
        if (phase == Phase::undo) arm();
        // When the failure belonged to the execute phase, this undo works with no newly armed one
        // on whatever the interrupted batch left behind.
        const FileProcessingBatchResultV1 undone = executor.undo(plan.batchID, [] { return false; });
        run.check(undone.items, Phase::undo, label + " after undo");
        // An execute run that gets this far has met its failure, as the other case returned above.
        // For an undo run the answer decides whether a larger n is worth trying.
        return phase == Phase::execute || met();
    }

    void loop(Port port, Phase phase) {
        // The error depends on n alone: n = 0 gives EIO, n = 3 ENOSPC and n = 4 EIO again.
        // Neighbouring calls thus fail in different ways, but a given call is tried with just one
        // error.
        static constexpr int kErrors[] = {EIO, ENOENT, EACCES, ENOSPC};
        for (int n = 0;; ++n) {
            // Guards against a batch that makes more calls with each n, for which the loop would
            // never end.
            ASSERT_LT(n, 5000) << "the loop does not end";
            if (!runOnce(port, phase, n, kErrors[n % 4])) break;
            // Stops at the first broken rule, so one defect is not reported again for each later
            // n.
            if (HasFailure()) return;
        }
    }

private:
    int m_runs = 0;
};

// Each test sweeps one port in one phase, starting from n = 0, and runs once per scenario below.
TEST_P(FileProcessingFaultLoop, FileSystemCallsDuringExecute) { loop(Port::calls, Phase::execute); }
TEST_P(FileProcessingFaultLoop, IdentityReadsDuringExecute) { loop(Port::reader, Phase::execute); }
TEST_P(FileProcessingFaultLoop, MovesDuringExecute) { loop(Port::mover, Phase::execute); }
TEST_P(FileProcessingFaultLoop, FileSystemCallsDuringUndo) { loop(Port::calls, Phase::undo); }
TEST_P(FileProcessingFaultLoop, IdentityReadsDuringUndo) { loop(Port::reader, Phase::undo); }
TEST_P(FileProcessingFaultLoop, MovesDuringUndo) { loop(Port::mover, Phase::undo); }

INSTANTIATE_TEST_SUITE_P(Modes, FileProcessingFaultLoop,
                         ::testing::Values(Scenario{"InPlaceNoOverwrite", FileProcessingFaultLoopMode::inPlace, Policy::noOverwrite},
                                           Scenario{"InPlaceAutomaticRename", FileProcessingFaultLoopMode::inPlace, Policy::automaticRename},
                                           Scenario{"MoveNoOverwrite", FileProcessingFaultLoopMode::moveToFolder, Policy::noOverwrite},
                                           Scenario{"MoveAutomaticRename", FileProcessingFaultLoopMode::moveToFolder, Policy::automaticRename},
                                           Scenario{"CopyNoOverwrite", FileProcessingFaultLoopMode::copyToFolder, Policy::noOverwrite},
                                           Scenario{"CopyAutomaticRename", FileProcessingFaultLoopMode::copyToFolder, Policy::automaticRename}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename::Infrastructure
