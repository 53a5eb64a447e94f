// A raw NUL byte in any stored JSON file the operation side reads back (journal snapshots, journal
// log lines, relaunch evidence) makes the file corrupt: it never reads as the document before it.

#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Infrastructure/Operation/RecoveryEvidenceTestSupport.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/SHA256.h"
#include "support/RealFileSystemFixtures.h"
#include "tests/Infrastructure/Operation/JournalStoreTestSupport.h"
#include "tests/Packages/Support/NULByteDocuments.h"

#include <gtest/gtest.h>

#include <functional>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::OperationJournalError;
using BatchRenameCore::Testing::NULPlacement;
using BatchRenameCore::Testing::withNULBytes;
using Testing::TemporaryFolder;
using Testing::readFile;
using Testing::writeFile;

// What reading a damaged file threw: the error's own kind, or a note of what else happened.
using StoredJSONNULByteOutcome = std::string;

// Reduces a read to one word that can be compared with the `expected` field of a row. The two
// specific handlers must stay ahead of the `std::exception` one: handlers are tried in order, and
// a general one placed first could swallow the error kinds the rows tell apart.
StoredJSONNULByteOutcome outcomeOf(const std::function<void()>& read) {
    try {
        read();
        return "read";
    } catch (const DecodingError& error) {
        return error.kind == DecodingError::Case::dataCorrupted ? "dataCorrupted" : "other DecodingError";
    } catch (const OperationJournalError& error) {
        return error.kind == OperationJournalError::Case::corruptJournal ? "corruptJournal" : "other journal error";
    } catch (const std::exception& error) {
        return std::string("unexpected ") + error.what();
    }
}

// `damage` is passed in as a callback because each row creates its own file; the same row can then
// run with an identity function as a control and with each NUL placement in turn.
struct StoredJSONReader {
    const char* name;
    // Writes a sound file, damages its document with `damage` and reads it back.
    std::function<StoredJSONNULByteOutcome(const TemporaryFolder&, const std::function<std::string(const std::string&)>& damage)> run;
    // Compared only for damaged files. The snapshot row expects an `OperationJournalError`, the
    // other two a `DecodingError`, so the kind of error is checked as well as the failure.
    StoredJSONNULByteOutcome expected;
};

std::string journalFolder(const TemporaryFolder& tmp) { return tmp / "OperationJournals"; }

const std::vector<StoredJSONReader>& readers() {
    static const std::vector<StoredJSONReader> rows{
        {"JournalSnapshot",
         [](const TemporaryFolder& tmp, const auto& damage) {
             auto store = std::make_shared<FoundationOperationJournalStoreV1>(journalFolder(tmp), LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
             auto session = Testing::beginStoreSession(store);
             std::int64_t clock = 1'000;
             Testing::commitItems(*session, 0, 1, clock);
             // This row finishes its session before damaging the `.journal` file; the log line row
             // leaves its session unfinished and damages the `.journal.records` file instead.
             session->finish(BatchRenameCore::JournalTerminalStateV1::succeeded, ++clock);
             const BatchRenameCore::UUID id = session->snapshot().journalID;
             const std::string path = journalFolder(tmp) + "/" + id.lowercaseString() + ".journal";
             writeFile(path, damage(*readFile(path)));
             // Loads through a second store object on the same folder, so nothing held by the
             // writing instance can stand in for the damaged bytes.
             return outcomeOf([&] { FoundationOperationJournalStoreV1(journalFolder(tmp), LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id); });
         },
         "corruptJournal"},
        {"JournalLogLine",
         [](const TemporaryFolder& tmp, const auto& damage) {
             auto store = std::make_shared<FoundationOperationJournalStoreV1>(journalFolder(tmp), LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
             auto session = Testing::beginStoreSession(store);
             std::int64_t clock = 1'000;
             Testing::commitItems(*session, 0, 1, clock);
             const BatchRenameCore::UUID id = session->snapshot().journalID;
             const std::string path = journalFolder(tmp) + "/" + id.lowercaseString() + ".journal.records";
             // The last complete line is damaged; its line feed stays.
             std::string log = *readFile(path);
             // Searching from `size - 2` steps over the final line feed and finds the one before
             // the last line. For "aa\nbb\n" (size 6) the search starts at 4 and finds 2, so
             // `start` is 3 and the line is 6 - 1 - 3 = 2 characters, "bb". With a single line,
             // `rfind` gives `npos`, and adding 1 wraps it to 0, the start of the file.
             const std::size_t start = log.rfind('\n', log.size() - 2) + 1;
             const std::string line = log.substr(start, log.size() - 1 - start);
             // Earlier lines go back byte for byte, so the outcome depends on the last line alone.
             writeFile(path, log.substr(0, start) + damage(line) + "\n");
             return outcomeOf([&] { FoundationOperationJournalStoreV1(journalFolder(tmp), LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()).loadJournal(id); });
         },
         "dataCorrupted"},
        {"RelaunchEvidence",
         [](const TemporaryFolder& tmp, const auto& damage) {
             const std::string folder = tmp / "OperationRecoveryEvidence";
             FoundationOperationRecoveryEvidenceStoreV1 store(folder, LinuxFileSystemCalls::shared());
             store.persist(Testing::sampleRecord("item-1", "ref:a", "ref:b"));
             // The file name is the hash of the same "ref:a" that `record` is asked for below; the
             // two must change together.
             const std::string path = folder + "/" + BatchRenameCore::sha256Hex("ref:a") + ".evidence";
             writeFile(path, damage(*readFile(path)));
             return outcomeOf([&] { store.record("ref:a"); });
         },
         "dataCorrupted"},
    };
    return rows;
}

TEST(StoredJSONWithANULByte, EveryReaderRefusesItAsCorrupt) {
    for (const StoredJSONReader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        {
            // Undamaged, the file reads.
            TemporaryFolder tmp;
            // Proves that rewriting the file does no harm by itself, so a refusal in the loop
            // below comes from the NUL bytes.
            EXPECT_EQ(reader.run(tmp, [](const std::string& document) { return document; }), "read");
        }
        // The sample document only supplies the number of placements. The real documents exist
        // only inside `run`, so a placement is chosen by index, and `withNULBytes` must yield at
        // least as many for them, or `at` throws.
        for (std::size_t placement = 0; placement < withNULBytes("{\"a\":\"b\"}").size(); ++placement) {
            TemporaryFolder tmp;
            const char* placementName = nullptr;
            const StoredJSONNULByteOutcome outcome = reader.run(tmp, [&](const std::string& document) {
                const NULPlacement damaged = withNULBytes(document).at(placement);
                // Copied out for the failure message, which is built after `damaged` is gone; the
                // name must therefore point to storage that outlives it.
                placementName = damaged.name;
                return damaged.bytes;
            });
            EXPECT_EQ(outcome, reader.expected) << placementName;
        }
    }
}

} // namespace
} // namespace LQBatchRename::Infrastructure
