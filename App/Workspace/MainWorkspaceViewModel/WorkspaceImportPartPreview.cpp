#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPartState.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceLocalPreviewComputation.h"
#include "Infrastructure/Scheduling/FreedMemoryReturning.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace LQBatchRename {

using namespace ImportDetail;

namespace {

// The preview names of `rows`, the first of which stands at `firstIndex` in the list: the names
// the rules give them (the workbench's one rule, shared with the preview after a rule edit), with
// a manual name winning except on the imported-names tab. No value where the rules give a row no
// name of its own (the row keeps its name).
std::vector<std::optional<std::string>> previewNamesAfterImport(
    const std::vector<PreviewRow>& rows, std::size_t firstIndex, const WorkspaceRuleDraft& draft,
    const BatchRenameCore::RulePipelineProcessor& processor,
    const std::unordered_map<std::string, std::string>& manualNames, BatchRenameCore::RuleDate date) {
    WorkspaceLocalPreviewComputation::Inputs inputs;
    inputs.reserve(rows.size());
    for (const auto& row : rows) inputs.push_back(row.input);
    WorkspaceLocalPreviewComputation computation(draft, processor, date, std::move(inputs), firstIndex);
    computation.computeAll();
    const bool manualNamesWin = draft.selectedTab != WorkspaceRuleTab::importRule;
    std::vector<std::optional<std::string>> names;
    names.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (manualNamesWin && !manualNames.empty()) {
            if (const auto manual = manualNames.find(rows[k].id); manual != manualNames.end()) {
                names.emplace_back(manual->second);
                continue;
            }
        }
        names.push_back(computation.takeName(k));
    }
    return names;
}

// Rows of the imported list whose new names are checked per turn.
constexpr std::size_t kImportNameCheckRows = 2048;

// The imported rows' new names checked a part per turn; then `done`.
void checkImportedNamesInParts(WorkspaceImportHost& host, std::shared_ptr<WorkspacePreviewPart::NameProblemsCheck> check,
                               std::function<void()> done) {
    if (!host.preview().stepNameProblems(*check, kImportNameCheckRows)) {
        host.postToMain([&host, check = std::move(check), done = std::move(done)]() mutable {
            checkImportedNamesInParts(host, std::move(check), std::move(done));
        });
        return;
    }
    done();
}

} // namespace

void WorkspaceImportPart::refreshRenamePreviewAfterImport(
    std::function<void()> done, std::shared_ptr<const ImportedRowsCopy> lastRowsCopy) {
    if (m_host.rows().empty() || !m_host.ruleDraft().isValid()) {
        m_host.preview().refreshLocalPreview();
        done();
        return;
    }
    auto preview = std::make_shared<PreviewAfterImport>();
    preview->inputs = std::make_shared<const PreviewAfterImport::Inputs>(PreviewAfterImport::Inputs{
        m_host.ruleDraft(), m_host.processor(), m_host.preview().manualPreviewNames(),
        std::chrono::floor<std::chrono::milliseconds>(m_host.environment().clock->now())});
    preview->revision = m_host.sourceRevision();
    preview->rowCount = m_host.rows().size();
    preview->chunks.resize((preview->rowCount + kRowChunkSize - 1) / kRowChunkSize);
    if (lastRowsCopy && lastRowsCopy->size <= preview->rowCount) {
        preview->tail = std::move(lastRowsCopy);
        preview->tailFirst = preview->rowCount - preview->tail->size;
    }
    preview->done = std::move(done);
    m_previewAfterImport = preview;
    snapshotPreviewAfterImport(preview, 0);
}

void WorkspaceImportPart::snapshotPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview,
                                                     std::size_t from) {
    if (preview != m_previewAfterImport) return;
    if (m_host.sourceRevision() != preview->revision || m_host.rows().size() != preview->rowCount) {
        // The list changed while it was being copied: the edit's own refresh wins.
        m_previewAfterImport.reset();
        preview->done();
        return;
    }
    const std::size_t copiedHere = preview->tail ? preview->tailFirst : preview->rowCount;
    std::size_t end = from;
    std::size_t copied = 0;
    std::size_t submitted = 0;
    for (std::size_t first = from; first < preview->rowCount && copied < kPreviewSnapshotRowsPerTask &&
                                   submitted < kPreviewSnapshotRowsPerTask / kRowChunkSize * 4;
         first += kRowChunkSize, ++submitted) {
        const std::size_t last = std::min(preview->rowCount, first + kRowChunkSize);
        end = last;
        const std::size_t hereLast = std::min(last, std::max(first, copiedHere));
        std::vector<PreviewRow> rows;
        rows.reserve(last - first);
        for (std::size_t i = first; i < hereLast; ++i) rows.push_back(PreviewRow::of(m_host.rows()[i]));
        copied += rows.size();
        importWorkers().submit([rows = std::move(rows), first, last, tail = preview->tail,
                                tailFirst = preview->tailFirst, inputs = preview->inputs,
                                executor = m_host.environment().mainExecutor, lifetime = std::weak_ptr(m_lifetime),
                                weakPreview = std::weak_ptr(preview)]() mutable {
            if (tail) {
                // The rest of the chunk comes from the copy made before the rows were listed.
                for (std::size_t i = std::max(first + rows.size(), tailFirst); i < last; ++i) {
                    rows.push_back(tail->at(i - tailFirst));
                }
            }
            PreviewAfterImport::Chunk chunk;
            try {
                chunk.names = previewNamesAfterImport(rows, first, inputs->draft, inputs->processor,
                                                      inputs->manualNames, inputs->date);
                // Whether a name these rows end up with fails the file-name check, so that the
                // list is searched for one on the main executor only when it may hold one.
                chunk.mayHaveInvalidName = false;
                for (std::size_t k = 0; k < rows.size() && !chunk.mayHaveInvalidName; ++k) {
                    const std::string name = chunk.names[k] ? *chunk.names[k] : rows[k].originalName();
                    chunk.mayHaveInvalidName = WorkspaceRuleDraft::filenameValidationMessage(name).has_value();
                }
                chunk.ids.reserve(rows.size());
                chunk.previous.reserve(rows.size());
                for (auto& row : rows) {
                    chunk.ids.push_back(std::move(row.id));
                    chunk.previous.push_back(std::move(row.previous));
                }
            } catch (const std::exception&) {
                chunk = {}; // out of memory: these rows keep their names
            }
            rows = {};
            executor->post([lifetime, weakPreview, first, chunk = std::move(chunk)]() mutable {
                const auto self = lifetime.lock();
                const auto current = weakPreview.lock();
                if (!self || !current || current != (*self)->m_previewAfterImport) return;
                current->chunks[first / kRowChunkSize] = std::move(chunk);
                ++current->chunksDone;
                if (current->snapshotDone && current->chunksDone == current->chunks.size()) {
                    (*self)->indexPreviewAfterImport(current);
                }
            });
        });
    }
    if (end < preview->rowCount) {
        m_host.postToMain([this, preview, end] { snapshotPreviewAfterImport(preview, end); });
        return;
    }
    preview->snapshotDone = true;
    preview->tail.reset();
    if (preview->chunksDone == preview->chunks.size()) indexPreviewAfterImport(preview);
}

void WorkspaceImportPart::indexPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview) {
    // The names before serve only the report of generated names that fail the file-name check:
    // where no new name can fail it, they are not indexed.
    if (std::none_of(preview->chunks.begin(), preview->chunks.end(),
                     [](const PreviewAfterImport::Chunk& chunk) { return chunk.mayHaveInvalidName; })) {
        applyPreviewAfterImport(preview);
        return;
    }
    preview->previousIndexed = true;
    // The names before, by row, for the restriction check: indexed on a worker.
    importWorkers().submit([chunks = std::move(preview->chunks), executor = m_host.environment().mainExecutor,
                            lifetime = std::weak_ptr(m_lifetime), weakPreview = std::weak_ptr(preview)]() mutable {
        auto index = std::make_shared<std::unordered_map<std::string, std::string>>();
        try {
            std::size_t count = 0;
            for (const auto& chunk : chunks) count += chunk.ids.size();
            index->reserve(count);
            for (auto& chunk : chunks) {
                for (std::size_t k = 0; k < chunk.ids.size(); ++k) index->emplace(chunk.ids[k], std::move(chunk.previous[k]));
                chunk.previous = {};
            }
        } catch (const std::exception&) {
            index->clear();
        }
        auto moved = std::make_shared<std::vector<PreviewAfterImport::Chunk>>(std::move(chunks));
        executor->post([lifetime, weakPreview, moved, index] {
            const auto self = lifetime.lock();
            const auto current = weakPreview.lock();
            if (!self || !current) return;
            current->chunks = std::move(*moved);
            current->previousByID = std::move(*index);
            (*self)->applyPreviewAfterImport(current);
        });
    });
}

void WorkspaceImportPart::applyPreviewAfterImport(const std::shared_ptr<PreviewAfterImport>& preview) {
    if (preview != m_previewAfterImport) return;
    m_previewAfterImport.reset();
    auto done = std::move(preview->done);
    // What a worker allocated is freed on a worker; this is the import's last publication, so the
    // pages its copies and sets held are given back to the system there too.
    const auto release = [&] {
        importWorkers().submit([chunks = std::make_shared<std::vector<PreviewAfterImport::Chunk>>(
                                    std::move(preview->chunks)),
                                index = std::make_shared<std::unordered_map<std::string, std::string>>(
                                    std::move(preview->previousByID))]() mutable {
            chunks.reset();
            index.reset();
            Infrastructure::returnFreedMemoryToSystem();
        });
    };
    // An edit of the list, or of the rules (whose own refresh has run), wins over this result.
    if (m_host.sourceRevision() != preview->revision || m_host.rows().size() != preview->rowCount ||
        !(m_host.ruleDraft() == preview->inputs->draft)) {
        release();
        done();
        return;
    }
    const auto preserved = m_host.preview().preservedTerminalListStatuses();
    // A chunk whose first and last rows are where they were copied from is taken as it is; a row
    // of any other chunk (the list moved without a new revision) is found by its id.
    std::vector<char> chunkInPlace(preview->chunks.size(), 0);
    for (std::size_t c = 0; c < preview->chunks.size(); ++c) {
        const auto& ids = preview->chunks[c].ids;
        const std::size_t first = c * kRowChunkSize;
        chunkInPlace[c] = !ids.empty() && ids.size() == preview->chunks[c].names.size() &&
                          first + ids.size() <= m_host.rows().size() && m_host.rows()[first].id() == ids.front() &&
                          m_host.rows()[first + ids.size() - 1].id() == ids.back();
    }
    // A row whose chunk moved, or that no chunk holds, is not covered by the chunks' name checks.
    bool mayHaveInvalidName = false;
    for (std::size_t c = 0; c < preview->chunks.size(); ++c) {
        if (!chunkInPlace[c] || preview->chunks[c].mayHaveInvalidName) mayHaveInvalidName = true;
    }
    if (preview->chunks.size() * kRowChunkSize < m_host.rows().size()) mayHaveInvalidName = true;
    std::unordered_map<std::string, std::size_t> indexByID;
    const auto nameAt = [&](std::size_t i, const std::string& id) -> std::optional<std::string>* {
        const std::size_t c = i / kRowChunkSize;
        if (c < chunkInPlace.size() && chunkInPlace[c]) return &preview->chunks[c].names[i % kRowChunkSize];
        if (indexByID.empty()) {
            for (std::size_t k = 0; k < preview->chunks.size(); ++k) {
                for (std::size_t j = 0; j < preview->chunks[k].ids.size(); ++j) {
                    indexByID.emplace(preview->chunks[k].ids[j], k * kRowChunkSize + j);
                }
            }
        }
        const auto found = indexByID.find(id);
        if (found == indexByID.end()) return nullptr;
        auto& other = preview->chunks[found->second / kRowChunkSize];
        const std::size_t at = found->second % kRowChunkSize;
        return at < other.names.size() ? &other.names[at] : nullptr;
    };
    m_host.editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, 0, preview->rowCount},
             [&](std::vector<WorkspaceFileRow>& rows) {
                 for (std::size_t i = 0; i < rows.size(); ++i) {
                     WorkspaceFileRow& row = rows[i];
                     std::optional<std::string>* name = nameAt(i, row.id());
                     std::string shown = name && *name ? std::move(**name) : row.originalName;
                     // The outcome of the last batch stays only while the row shows the name it was for.
                     const bool sameName = shown == row.previewName;
                     row.previewName = std::move(shown);
                     row.status = WorkspaceRowStatus::awaitingPreview();
                     if (sameName && !preserved.empty()) {
                         if (const auto kept = preserved.find(row.id()); kept != preserved.end()) row.status = kept->second;
                     }
                 }
             });
    // The report does nothing unless some row's name fails the file-name check.
    if (mayHaveInvalidName) {
        if (!preview->previousIndexed) {
            for (auto& chunk : preview->chunks) {
                for (std::size_t k = 0; k < chunk.ids.size(); ++k) {
                    preview->previousByID.emplace(chunk.ids[k], std::move(chunk.previous[k]));
                }
            }
            preview->previousIndexed = true;
        }
        m_host.preview().reportGeneratedFilenameRestrictions(m_host.rows(), preview->previousByID);
    }
    release();
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    status.total = static_cast<std::int64_t>(m_host.rows().size());
    status.message = mayHaveInvalidName && m_host.preview().hasRestrictedGeneratedNames()
                         ? m_host.currentFilenameValidationMessage()
                         : std::string("规则预览已更新；生成操作计划后方可执行");
    m_host.setOperationStatus(std::move(status));
    // A long list's names are checked a part per turn (the whole check takes longer than a frame);
    // the import ends with the check.
    if (m_host.rows().size() <= kImportNameCheckRows) {
        m_host.preview().markNameProblems();
        done();
        return;
    }
    checkImportedNamesInParts(m_host, m_host.preview().makeNameProblemsCheck(false), std::move(done));
}

} // namespace LQBatchRename
