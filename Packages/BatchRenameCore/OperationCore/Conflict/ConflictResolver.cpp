#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolver.h"

#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictNameRules.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictOrdinalResume.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolverError.h"

#include <cassert>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace BatchRenameCore {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Comparison keys compare by canonical equivalence. The tables hold every key once, in its
// canonically composed form, so that plain string hashing and equality agree with that rule and
// no key is normalised more than once per lookup.
std::string folded(std::string_view key) { return UnicodeText::toNFC(key); }

// The tables of one directory.
struct Directory {
    const ConflictDirectoryKey* key = nullptr;
    const ConflictVolumeContext* context = nullptr;
    // How many entries hold each key: the live names, less the present names of entries that
    // move, plus every final and staging name handed out.
    std::unordered_map<std::string, std::int64_t> counts;
    std::unordered_set<std::string> seenSources;
    // Source key of every entry that moves -> its record.
    std::unordered_map<std::string, std::size_t> sourceIndex;
    // Where the "(n)" search for each requested name resumes. Final names are handed out after
    // every entry that moves has left its present name, so from then on the counts only grow and
    // a variant once passed over or handed out stays taken.
    ConflictOrdinalResume finalOrdinals;

    std::int64_t count(const std::string& foldedKey) const {
        const auto it = counts.find(foldedKey);
        return it == counts.end() ? 0 : it->second;
    }
};

// The working record of one request.
struct Work {
    const ConflictRenameRequest* request = nullptr;
    std::size_t directory = kNone;
    std::string sourceKey; // as the key function answered
    std::string foldedSource;
    bool noOp = false;
    std::string finalName;
    std::string foldedFinal;
    std::optional<std::int64_t> ordinal;
    bool staged = false;
    std::optional<std::string> stagingName;
};

class Resolution {
public:
    Resolution(const std::unordered_map<ConflictDirectoryKey, ConflictVolumeContext>& contexts,
               std::int64_t attemptLimit, const std::vector<ConflictRenameRequest>& requests,
               const std::vector<ConflictDirectorySnapshot>& snapshots)
        : m_contexts(contexts), m_attemptLimit(attemptLimit), m_requests(requests), m_snapshots(snapshots) {}

    ConflictPlan run(const std::string& stagingToken) {
        indexSnapshots();
        checkItemIDs();
        countLiveNames();
        readRequests();
        allocateFinalNames();
        indexSources();
        stageCycles();
        allocateStagingNames(stagingToken);
        return makePlan();
    }

private:
    std::string keyOf(const Directory& directory, const std::string& name) const {
        try {
            return directory.context->comparisonKey(name);
        } catch (...) {
            throw ConflictResolverError::normalizationFailed(*directory.key, name);
        }
    }

    void indexSnapshots() {
        m_snapshotIndex.reserve(m_snapshots.size());
        for (std::size_t i = 0; i < m_snapshots.size(); ++i) {
            [[maybe_unused]] const bool inserted = m_snapshotIndex.emplace(m_snapshots[i].directory, i).second;
            assert(inserted && "a directory was given two snapshots");
        }
    }

    void checkItemIDs() const {
        std::unordered_set<std::string> seen;
        seen.reserve(m_requests.size());
        for (const ConflictRenameRequest& request : m_requests) {
            if (!seen.insert(folded(request.itemID)).second) throw ConflictResolverError::duplicateItemID(request.itemID);
        }
    }

    void countLiveNames() {
        m_directories.resize(m_snapshots.size());
        for (std::size_t i = 0; i < m_snapshots.size(); ++i) {
            const ConflictDirectorySnapshot& snapshot = m_snapshots[i];
            const auto context = m_contexts.find(snapshot.directory);
            if (context == m_contexts.end()) throw ConflictResolverError::missingVolumeContext(snapshot.directory);
            Directory& directory = m_directories[i];
            directory.key = &snapshot.directory;
            directory.context = &context->second;
            if (m_snapshotIndex.at(snapshot.directory) != i) continue; // a second snapshot of one directory
            directory.counts.reserve(snapshot.liveNames.size());
            for (const std::string& name : snapshot.liveNames) ++directory.counts[folded(keyOf(directory, name))];
        }
    }

    void readRequests() {
        m_work.reserve(m_requests.size());
        for (const ConflictRenameRequest& request : m_requests) {
            if (request.sourceName.empty() || request.requestedName.empty()) {
                throw ConflictResolverError::emptyName(request.itemID);
            }
            if (static_cast<std::int64_t>(UnicodeText::utf16Length(request.requestedName)) >
                request.maximumNameUTF16Length) {
                throw ConflictResolverError::nameTooLong(request.itemID);
            }
            if (m_contexts.find(request.directory) == m_contexts.end()) {
                throw ConflictResolverError::missingVolumeContext(request.directory);
            }
            const auto snapshot = m_snapshotIndex.find(request.directory);
            if (snapshot == m_snapshotIndex.end()) throw ConflictResolverError::missingDirectorySnapshot(request.directory);
            Directory& directory = m_directories[snapshot->second];

            Work work;
            work.request = &request;
            work.directory = snapshot->second;
            work.sourceKey = keyOf(directory, request.sourceName);
            std::string requestedKey = keyOf(directory, request.requestedName);
            work.foldedSource = folded(work.sourceKey);
            if (directory.count(work.foldedSource) <= 0) throw ConflictResolverError::sourceNotPresent(request.itemID);
            if (!directory.seenSources.insert(work.foldedSource).second) {
                throw ConflictResolverError::duplicateSource(*directory.key, work.sourceKey);
            }
            work.noOp = UnicodeText::canonicallyEqual(request.sourceName, request.requestedName);
            if (!work.noOp) --directory.counts[work.foldedSource]; // the entry leaves its present name
            work.finalName = request.requestedName;
            work.foldedFinal = folded(requestedKey);
            m_work.push_back(std::move(work));
        }
        for (std::size_t i = 0; i < m_work.size(); ++i) {
            if (!m_work[i].noOp) m_pending.push_back(i);
        }
    }

    // Earlier requests win: of two renames to one free name the first gets it, the second (1).
    void allocateFinalNames() {
        for (const std::size_t i : m_pending) {
            Work& work = m_work[i];
            const ConflictRenameRequest& request = *work.request;
            Directory& directory = m_directories[work.directory];
            std::string key = folded(keyOf(directory, request.requestedName));
            if (directory.count(key) > 0) {
                const ConflictNameRules::NameParts parts = ConflictNameRules::nameParts(request.requestedName, request.kind);
                // The candidates depend on the exact name, its kind and the length limit.
                std::string memo = request.requestedName;
                memo.push_back('\0');
                memo.append(rawValue(request.kind));
                memo.push_back('\0');
                memo.append(std::to_string(request.maximumNameUTF16Length));
                const std::int64_t first = directory.finalOrdinals.first(memo);
                // Every variant up to the limit was handed out already.
                if (first > m_attemptLimit) throw ConflictResolverError::allocationExhausted(request.itemID);
                for (std::int64_t n = first;; ++n) {
                    std::optional<std::string> candidate =
                        ConflictNameRules::suffixedCandidate(parts, n, request.maximumNameUTF16Length);
                    if (!candidate) throw ConflictResolverError::nameTooLong(request.itemID);
                    std::string candidateKey = folded(keyOf(directory, *candidate));
                    if (directory.count(candidateKey) <= 0) {
                        work.finalName = std::move(*candidate);
                        work.ordinal = n;
                        key = std::move(candidateKey);
                        directory.finalOrdinals.resumeAt(std::move(memo), n + 1);
                        break;
                    }
                    if (n >= m_attemptLimit) throw ConflictResolverError::allocationExhausted(request.itemID);
                }
            }
            ++directory.counts[key];
            work.foldedFinal = std::move(key);
        }
    }

    // A rename that changes the name but not the key must step aside: its target is itself.
    void indexSources() {
        for (const std::size_t i : m_pending) {
            Work& work = m_work[i];
            m_directories[work.directory].sourceIndex.emplace(work.foldedSource, i);
            if (work.foldedSource == work.foldedFinal) work.staged = true;
        }
        // Every record points to at most one other: the entry that holds its target now.
        m_holder.assign(m_work.size(), kNone);
        for (const std::size_t i : m_pending) {
            const Work& work = m_work[i];
            const auto& index = m_directories[work.directory].sourceIndex;
            const auto holder = index.find(work.foldedFinal);
            if (holder != index.end() && holder->second != i) m_holder[i] = holder->second;
        }
    }

    // Depth-first over the holder pointers, with an explicit path instead of recursion: a chain
    // can be as long as the batch. Each record has at most one successor, so the walk from an
    // unvisited record is a single path; every cycle it closes is marked staged.
    void stageCycles() {
        enum : unsigned char { unvisited, onPath, finished };
        std::vector<unsigned char> state(m_work.size(), unvisited);
        std::vector<std::size_t> pathPosition(m_work.size(), kNone);
        std::vector<std::size_t> path;
        for (const std::size_t start : m_pending) {
            if (state[start] != unvisited) continue;
            for (std::size_t current = start;;) {
                state[current] = onPath;
                pathPosition[current] = path.size();
                path.push_back(current);
                const std::size_t next = m_holder[current];
                if (next == kNone || state[next] == finished) break;
                if (state[next] == onPath) {
                    for (std::size_t p = pathPosition[next]; p < path.size(); ++p) m_work[path[p]].staged = true;
                    break;
                }
                current = next;
            }
            for (const std::size_t i : path) state[i] = finished;
            path.clear();
        }
    }

    // A staging name must be free when the stage moves run, and they run before any entry of the
    // batch has left its present name: so the present names of moving entries are refused too,
    // even though they no longer count as taken for final names.
    bool freeForStaging(const Directory& directory, const std::string& foldedKey) const {
        return directory.count(foldedKey) <= 0 && directory.sourceIndex.find(foldedKey) == directory.sourceIndex.end();
    }

    void allocateStagingNames(const std::string& stagingToken) {
        const std::string token = ConflictNameRules::safeStagingToken(stagingToken);
        for (const std::size_t i : m_pending) {
            Work& work = m_work[i];
            if (!work.staged) continue;
            const ConflictRenameRequest& request = *work.request;
            Directory& directory = m_directories[work.directory];
            const std::string base = ".lqbr-stage-" + token + "-" + std::to_string(i + 1);
            const std::int64_t limit = request.maximumNameUTF16Length;
            if (limit <= 0) throw ConflictResolverError::nameTooLong(request.itemID);

            std::string name = ConflictNameRules::prefix(base, limit);
            std::string key = folded(keyOf(directory, name));
            if (!freeForStaging(directory, key)) {
                const ConflictNameRules::NameParts parts{base, {}};
                for (std::int64_t n = 1;; ++n) {
                    std::optional<std::string> candidate = ConflictNameRules::suffixedCandidate(parts, n, limit);
                    if (!candidate) throw ConflictResolverError::nameTooLong(request.itemID);
                    key = folded(keyOf(directory, *candidate));
                    if (freeForStaging(directory, key)) {
                        name = std::move(*candidate);
                        break;
                    }
                    if (n >= m_attemptLimit) throw ConflictResolverError::allocationExhausted(request.itemID);
                }
            }
            ++directory.counts[key];
            work.stagingName = std::move(name);
        }
    }

    ConflictPlan makePlan() const {
        ConflictPlan plan;
        plan.moves.reserve(m_pending.size() * 2);
        for (const std::size_t i : m_pending) {
            const Work& work = m_work[i];
            if (work.staged) {
                plan.moves.push_back({work.request->itemID, ConflictMovePhase::stage, work.request->sourceName,
                                      *work.stagingName, true});
            }
        }
        appendDirectMoves(plan.moves);
        for (const std::size_t i : m_pending) {
            const Work& work = m_work[i];
            if (work.staged) {
                plan.moves.push_back(
                    {work.request->itemID, ConflictMovePhase::commit, *work.stagingName, work.finalName, true});
            }
        }

        plan.decisions.reserve(m_work.size());
        for (const Work& work : m_work) {
            const ConflictRenameRequest& request = *work.request;
            const ConflictDecisionKind kind = work.noOp   ? ConflictDecisionKind::noOp
                                              : work.staged ? ConflictDecisionKind::staged
                                                            : ConflictDecisionKind::direct;
            plan.decisions.push_back({request.itemID, request.sourceName, request.requestedName, work.finalName, kind,
                                      work.ordinal, work.stagingName});
        }
        return plan;
    }

    // The holder of a target moves away before the target is taken. Walked as an explicit chain
    // instead of recursion; the chain stops at a staged record (it stepped aside in the first run)
    // or one already emitted. Every cycle is staged, so a chain cannot come back on itself.
    void appendDirectMoves(std::vector<ConflictMove>& moves) const {
        std::vector<bool> emitted(m_work.size(), false);
        std::vector<std::size_t> chain;
        for (const std::size_t start : m_pending) {
            for (std::size_t current = start; current != kNone && !m_work[current].staged && !emitted[current];
                 current = m_holder[current]) {
                chain.push_back(current);
                assert(chain.size() <= m_pending.size() && "an unstaged cycle of holders");
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                const Work& work = m_work[*it];
                emitted[*it] = true;
                moves.push_back(
                    {work.request->itemID, ConflictMovePhase::direct, work.request->sourceName, work.finalName, false});
            }
            chain.clear();
        }
    }

    const std::unordered_map<ConflictDirectoryKey, ConflictVolumeContext>& m_contexts;
    const std::int64_t m_attemptLimit;
    const std::vector<ConflictRenameRequest>& m_requests;
    const std::vector<ConflictDirectorySnapshot>& m_snapshots;

    std::unordered_map<ConflictDirectoryKey, std::size_t> m_snapshotIndex;
    std::vector<Directory> m_directories; // one per snapshot, in snapshot order
    std::vector<Work> m_work;             // one per request, in request order
    std::vector<std::size_t> m_pending;   // records that are not no-ops, in request order
    std::vector<std::size_t> m_holder;    // record -> the record whose present name is its target
};

} // namespace

ConflictResolver::ConflictResolver(const std::vector<ConflictVolumeContext>& contexts,
                                   std::int64_t allocationAttemptLimit)
    : m_allocationAttemptLimit(allocationAttemptLimit < 1 ? 1 : allocationAttemptLimit) {
    m_contexts.reserve(contexts.size());
    for (const ConflictVolumeContext& context : contexts) {
        [[maybe_unused]] const bool inserted = m_contexts.emplace(context.directory, context).second;
        assert(inserted && "a directory was given two volume contexts");
    }
}

ConflictPlan ConflictResolver::resolve(const std::vector<ConflictRenameRequest>& requests,
                                       const std::vector<ConflictDirectorySnapshot>& snapshots,
                                       const std::string& stagingToken) const {
    return Resolution(m_contexts, m_allocationAttemptLimit, requests, snapshots).run(stagingToken);
}

} // namespace BatchRenameCore
