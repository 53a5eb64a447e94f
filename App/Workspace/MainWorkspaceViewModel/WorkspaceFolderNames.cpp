/*
 * Keeps in memory the names that folders hold, so that a check can look them up without reading
 * the disk. refresh() leaves a list of folders in m_next, startRead() turns it into a Read and
 * runs that on a pool worker or, without workers, on the calling thread, and land() takes the
 * result into m_known on the main executor. One read is under way at a time, and a newer request
 * replaces the one waiting. The worker touches the Read and the reader but no member of the class,
 * so the members need no lock.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceFolderNames.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewWorkerPool.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>

namespace LQBatchRename {

namespace {

using Infrastructure::UnicodeComparisonForm;

// The rule the folder at `path` compares names by, learnt from one of its names: none where it
// compares their bytes. A rule of the volume's own (a network share) is taken as folding case and
// canonical equivalence, the side on which a name is rather taken than free.
std::optional<Infrastructure::FrozenVolumeNameNormalizer> folderRule(const std::string& path, const std::string& name) {
    try {
        auto capabilities = Infrastructure::LinuxVolumeCapabilityProbe::capabilities(
            Infrastructure::LinuxVolumeCapabilityProbe::readFacts(path + "/" + name), std::nullopt);
        if (capabilities.isCaseSensitive == true && capabilities.unicodeComparison == UnicodeComparisonForm::byteExact) {
            return std::nullopt;
        }
        const auto form = capabilities.unicodeComparison;
        // An unknown case rule, or a form outside these three, replaces both settings together. A
        // folder known to fold case but compare bytes keeps its own rule.
        if (!capabilities.isCaseSensitive || (form != UnicodeComparisonForm::canonicalComposition &&
                                              form != UnicodeComparisonForm::canonicalDecomposition &&
                                              form != UnicodeComparisonForm::byteExact)) {
            capabilities.isCaseSensitive = false;
            capabilities.unicodeComparison = UnicodeComparisonForm::canonicalComposition;
        }
        return Infrastructure::FrozenVolumeNameNormalizer(capabilities);
    } catch (const std::exception&) {
        return std::nullopt; // the name left meanwhile: the folder is taken to compare bytes
    }
}

// The inode is compared too, so another folder put at the same path is noticed even when its
// modification time is equal.
bool sameStamp(const WorkspaceFolderNameSet& known, const struct statx& facts) {
    return known.inode == facts.stx_ino && known.modifiedSeconds == facts.stx_mtime.tv_sec &&
           known.modifiedNanoseconds == facts.stx_mtime.tv_nsec;
}

} // namespace

// Keys in the set were made by this same rule, so a name has to pass through here before
// holdsKey() is asked.
std::string WorkspaceFolderNameSet::key(std::string_view name) const {
    if (!normalizer) return std::string(name);
    try {
        return normalizer->comparisonKey(name);
    } catch (const std::exception&) {
        return std::string(name); // a name that is not UTF-8 is compared by its bytes
    }
}

std::shared_ptr<const WorkspaceFolderNameSet> readWorkspaceFolderNames(
    WorkspaceFolderReading& reader, const std::string& path, const std::shared_ptr<const WorkspaceFolderNameSet>& known) {
    struct statx facts {};
    if (path.empty() || reader.statAt(AT_FDCWD, path.c_str(), &facts) != 0 || !S_ISDIR(facts.stx_mode)) return nullptr;
    // Returning the same pointer matters: land() compares pointers to tell whether anything
    // changed.
    if (known && sameStamp(*known, facts)) return known;
    const int fd = reader.openFolder(AT_FDCWD, path.c_str());
    if (fd < 0) return nullptr;
    auto set = std::make_shared<WorkspaceFolderNameSet>();
    // The stamp is from before the listing. A name added during the listing moves the folder's
    // time past it, so the next check reads the folder again.
    set->inode = facts.stx_ino;
    set->modifiedSeconds = facts.stx_mtime.tv_sec;
    set->modifiedNanoseconds = facts.stx_mtime.tv_nsec;
    std::vector<WorkspaceFolderReading::Entry> entries;
    std::vector<std::string> names;
    bool failed = false;
    // The limit is tested between batches, so the last batch may pass it: 999,990 names and a
    // batch of 100 give 1,000,090.
    while (names.size() < WorkspaceFolderNames::mostNamesPerFolder) {
        const int result = reader.readEntries(fd, entries);
        if (result < 0) failed = true;
        if (result <= 0) break;
        for (auto& entry : entries) names.push_back(std::move(entry.name));
    }
    reader.close(fd);
    if (failed) return nullptr;
    // An empty folder offers no name to probe and stays with byte comparison. Its first new name
    // moves the modification time, and the rule is learnt then.
    if (!names.empty()) set->normalizer = folderRule(path, names.front());
    set->keys.reserve(names.size());
    for (auto& name : names) set->keys.insert(set->comparesBytes() ? std::move(name) : set->key(name));
    return set;
}

// The three lists run in parallel: index i means the same folder in each.
struct WorkspaceFolderNames::Read {
    std::vector<std::string> folders;
    std::vector<std::shared_ptr<const WorkspaceFolderNameSet>> known; // by folder, before the read
    std::vector<std::shared_ptr<const WorkspaceFolderNameSet>> found; // by folder, after it
    std::uint64_t generation = 0; // the names' generation when it began
};

// Posted steps hold m_lifetime weakly, so a read that lands after this object is gone does
// nothing.
WorkspaceFolderNames::WorkspaceFolderNames(std::shared_ptr<WorkspaceFolderReading> reader,
                                           std::shared_ptr<MainExecutor> executor)
    : m_reader(std::move(reader)), m_executor(std::move(executor)),
      m_lifetime(std::make_shared<WorkspaceFolderNames*>(this)) {}

WorkspaceFolderNames::~WorkspaceFolderNames() = default;

std::shared_ptr<const WorkspaceFolderNameSet> WorkspaceFolderNames::find(const std::string& folder) const {
    const auto found = m_known.find(folder);
    return found == m_known.end() ? nullptr : found->second;
}

void WorkspaceFolderNames::refresh(std::vector<std::string> folders, WorkspacePreviewWorkerPool* pool,
                                   std::function<void()> changed) {
    if (!m_reader) return;
    // unique() removes only neighbouring duplicates, hence the sort. Of 300 distinct folders, the
    // 44 last in byte order are dropped.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    if (folders.size() > mostFolders) folders.resize(mostFolders);
    m_changed = std::move(changed);
    m_next = std::move(folders);
    m_nextPool = pool;
    if (!m_reading) startRead(pool);
}

void WorkspaceFolderNames::startRead(WorkspacePreviewWorkerPool* pool) {
    auto read = std::make_shared<Read>();
    read->folders = std::move(*m_next);
    // A moved-from optional still counts as set; without the reset land() would start another read
    // of an empty list.
    m_next.reset();
    for (const auto& folder : read->folders) read->known.push_back(find(folder));
    read->found.resize(read->folders.size());
    read->generation = m_generation;
    const auto body = [reader = m_reader, read](std::size_t, std::size_t) {
        for (std::size_t i = 0; i < read->folders.size(); ++i) {
            read->found[i] = readWorkspaceFolderNames(*reader, read->folders[i], read->known[i]);
        }
    };
    m_reading = true;
    std::weak_ptr<WorkspaceFolderNames*> lifetime = m_lifetime;
    if (pool == nullptr || pool->threadCount() == 0) {
        // Without workers the folders are read here; what they hold is taken in on a later turn,
        // as it would be after a worker's read.
        body(0, 1);
        m_executor->post([lifetime, read] {
            if (const auto self = lifetime.lock()) (*self)->land(read);
        });
        return;
    }
    pool->start(1, 1, body, [executor = m_executor, lifetime, read](bool) {
        executor->post([lifetime, read] {
            if (const auto self = lifetime.lock()) (*self)->land(read);
        });
    });
}

void WorkspaceFolderNames::land(const std::shared_ptr<Read>& read) {
    m_reading = false;
    // A read begun at generation 4 is discarded if clear() has since made it 5, and no change is
    // reported.
    if (read->generation != m_generation) {
        // Forgotten while it ran: what it found may be older than the change.
        if (m_next) startRead(m_nextPool);
        return;
    }
    bool changed = false;
    // Folders already known count twice here: 200 known and 100 of them checked again make 300, so
    // the other 100 are dropped.
    if (m_known.size() + read->folders.size() > mostFolders) {
        // Only the folders of the latest check are kept.
        std::unordered_map<std::string, std::shared_ptr<const WorkspaceFolderNameSet>> kept;
        for (const auto& folder : read->folders) {
            if (auto names = find(folder)) kept.emplace(folder, std::move(names));
        }
        m_known = std::move(kept);
    }
    for (std::size_t i = 0; i < read->folders.size(); ++i) {
        const auto& found = read->found[i];
        // A folder read anew counts as changed even if its names are the same, and so does a known
        // one that can no longer be read.
        if (found != read->known[i]) changed = true;
        if (found) {
            m_known.insert_or_assign(read->folders[i], found);
        } else {
            m_known.erase(read->folders[i]);
        }
    }
    // The callback may call refresh(), which replaces m_changed, so a copy is run. The waiting
    // read starts first, so such a refresh queues behind it.
    const auto whenChanged = m_changed;
    if (m_next) startRead(m_nextPool);
    if (changed && whenChanged) whenChanged();
}

} // namespace LQBatchRename
