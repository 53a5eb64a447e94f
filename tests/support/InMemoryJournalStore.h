#pragma once

// In-memory journal stores for tests: they record every call, keep what they accepted, can be told
// to fail at a given call, and can run a hook inside a call (to hold it open from another thread).

#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace BatchRenameCore::Fakes {

// The error a fake store throws when told to fail (any other error can be given to failAt).
struct StoreFailure : std::exception {
    int code = 0;
    explicit StoreFailure(int c = 0) : code(c) {}
    const char* what() const noexcept override { return "StoreFailure"; }
};

struct JournalStoreCall {
    enum class Kind { flush, append };
    Kind kind;
    std::int64_t recordCount;          // records in the journal handed over
    JournalEventKindV1 lastEventKind;  // kind of its last record
    bool failed;
};

// The bookkeeping both fakes share. Call indices count every call, flush or append, from 0.
class JournalStoreRecorder {
public:
    template <class Error>
    void failAt(std::size_t callIndex, Error error) {
        std::scoped_lock lock(m_mutex);
        m_failures[callIndex] = std::make_exception_ptr(std::move(error));
    }
    // Runs inside each call with its index, before the call succeeds or fails; without the fake's lock.
    void setHook(std::function<void(std::size_t callIndex)> hook) {
        std::scoped_lock lock(m_mutex);
        m_hook = std::move(hook);
    }

    std::vector<JournalStoreCall> calls() const {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }
    std::size_t callCount() const {
        std::scoped_lock lock(m_mutex);
        return m_calls.size();
    }
    // Record count of the last journal the store accepted (0 before any).
    std::int64_t lastRecordCount() const {
        std::scoped_lock lock(m_mutex);
        return static_cast<std::int64_t>(m_durable.size());
    }
    // Every record the store accepted: the last flushed journal's, then those appended after it.
    std::vector<JournalRecordV1> durableRecords() const {
        std::scoped_lock lock(m_mutex);
        return m_durable;
    }
    // The last flushed journal's header with every record accepted since; absent before a flush.
    std::optional<OperationJournalV1> durableJournal() const {
        std::scoped_lock lock(m_mutex);
        if (!m_header) return std::nullopt;
        OperationJournalV1 journal = *m_header;
        journal.records = m_durable;
        journal.recordCount = static_cast<std::int64_t>(m_durable.size());
        return journal;
    }

protected:
    void receive(JournalStoreCall::Kind kind, const OperationJournalV1& journal, const JournalRecordV1* record) {
        std::size_t index = 0;
        std::exception_ptr failure;
        std::function<void(std::size_t)> hook;
        {
            std::scoped_lock lock(m_mutex);
            index = m_calls.size();
            if (const auto it = m_failures.find(index); it != m_failures.end()) failure = it->second;
            m_calls.push_back({kind, static_cast<std::int64_t>(journal.records.size()),
                               journal.records.empty() ? JournalEventKindV1::journalCreated
                                                       : journal.records.back().event.kind,
                               failure != nullptr});
            hook = m_hook;
        }
        if (hook) hook(index);
        if (failure) std::rethrow_exception(failure);

        std::scoped_lock lock(m_mutex);
        if (kind == JournalStoreCall::Kind::flush) {
            m_durable = journal.records;
            m_header = journal;
            m_header->records.clear();
            return;
        }
        // What the port promises: the record is the journal's last and continues what is stored
        // (the journal may hold only the latest records, its count the whole journal's).
        if (journal.records.empty() || !(journal.records.back() == *record) ||
            record->sequence != static_cast<std::int64_t>(m_durable.size()) ||
            journal.recordCount != record->sequence + 1)
            throw std::logic_error("append does not continue the stored journal");
        m_durable.push_back(*record);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<JournalStoreCall> m_calls;
    std::map<std::size_t, std::exception_ptr> m_failures;
    std::function<void(std::size_t)> m_hook;
    std::vector<JournalRecordV1> m_durable;
    std::optional<OperationJournalV1> m_header;
};

// The incremental port: a full flush at the start, then one append per record. When it holds
// every record (as the journal store on disk does), a session hands it only the latest records
// and reads the journal back from it.
class InMemoryJournalStore final : public OperationJournalIncrementalDurableStore, public JournalStoreRecorder {
public:
    explicit InMemoryJournalStore(bool holdsEveryRecord = false) : m_holdsEveryRecord(holdsEveryRecord) {}
    bool holdsEveryRecord() const override { return m_holdsEveryRecord; }
    std::optional<OperationJournalV1> storedJournal(const UUID& journalID) override {
        std::optional<OperationJournalV1> journal = durableJournal();
        if (!journal || journal->journalID != journalID) return std::nullopt;
        return journal;
    }

    void flush(const OperationJournalV1& journal) override { receive(JournalStoreCall::Kind::flush, journal, nullptr); }
    void append(const JournalRecordV1& record, const OperationJournalV1& journal) override {
        receive(JournalStoreCall::Kind::append, journal, &record);
    }

private:
    bool m_holdsEveryRecord;
};

// The plain port only: every change is a full flush.
class InMemoryFullJournalStore final : public OperationJournalDurableStore, public JournalStoreRecorder {
public:
    void flush(const OperationJournalV1& journal) override { receive(JournalStoreCall::Kind::flush, journal, nullptr); }
};

} // namespace BatchRenameCore::Fakes
