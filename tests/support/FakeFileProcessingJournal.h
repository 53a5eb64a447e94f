/*
 * Stands in for a processing journal by turning each accepted call into one line of text, appended
 * to a shared list that tests read back through a copy. The refusal settings are plain fields that
 * the overrides read when called, so a test sets them before the code under test runs. The mutex
 * guards the list alone.
 */
#pragma once

#include "Infrastructure/FileSystem/FileProcessingResultV1.h"

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure::Testing {

// Records every journal call as text ("prepare a,b", "record a executing", "finish succeeded")
// and can be told to refuse prepare, finish, or the record call with a given index (from 0).
class FakeFileProcessingJournal final : public FileProcessingJournalV1 {
public:
    bool refusePrepare = false;
    bool refuseFinish = false;
    std::set<int> refuseRecordsAt;

    std::vector<std::string> entries() const {
        std::scoped_lock lock(m_mutex);
        return m_entries;
    }

    void prepare(const BatchRenameCore::UUID&, const BatchRenameCore::DigestV1&,
                 const std::vector<std::string>& itemIDs) override {
        std::string line = "prepare";
        // The first ID follows a space and later ones a comma; an empty list leaves the bare word
        // "prepare".
        for (std::size_t i = 0; i < itemIDs.size(); ++i) line += (i == 0 ? " " : ",") + itemIDs[i];
        add(line);
        // The line is already stored here, so a refused prepare still shows up in the entries, as
        // does a refused finish.
        if (refusePrepare) throw std::runtime_error("journal refused prepare");
    }
    void record(const BatchRenameCore::UUID&, const std::string& itemID, FileProcessingJournalEventV1 event) override {
        // The index advances even when the call is refused. With refuseRecordsAt = {1}, the second
        // record throws and leaves no line, while the third has index 2 and is stored.
        const int index = m_records++;
        if (refuseRecordsAt.count(index) != 0) throw std::runtime_error("journal refused record");
        add("record " + itemID + " " + std::string(BatchRenameCore::rawValue(event)));
    }
    void finish(const BatchRenameCore::UUID&, FileProcessingBatchStateV1 state) override {
        add("finish " + std::string(BatchRenameCore::rawValue(state)));
        if (refuseFinish) throw std::runtime_error("journal refused finish");
    }

private:
    void add(std::string line) {
        std::scoped_lock lock(m_mutex);
        m_entries.push_back(std::move(line));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
    int m_records = 0;
};

} // namespace LQBatchRename::Infrastructure::Testing
