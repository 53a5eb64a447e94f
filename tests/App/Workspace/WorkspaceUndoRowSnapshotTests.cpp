/*
 * Exercises a snapshot of workspace rows kept for undo: what a row records (identifier, source
 * path, two optional dates), how blocks are shared, and how the form survives storage. capture()
 * copies rows into blocks and, given an earlier snapshot, reuses blocks that record the same at
 * the same place. The result is read by identifier through find() or in list order through
 * forEach(), written with appendTo() and read back with readFrom(), or handed to a cold store with
 * setAside() and fetched with loaded(). A table of row lists runs the same checks against a plain
 * map.
 */
#include "App/Workspace/WorkspaceUndoRowSnapshot.h"

#include "Packages/Support/DenseText.h"
#include "support/InMemoryColdByteStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace LQBatchRename {
namespace {

using Snapshot = WorkspaceUndoRowSnapshot;
constexpr int kBlock = static_cast<int>(Snapshot::kRowsPerBlock);

// Milliseconds count from the epoch, so 0 is a present date, distinct from none.
BatchRenameCore::RuleDate workspaceUndoRowSnapshotAt(std::int64_t milliseconds) {
    return BatchRenameCore::RuleDate(std::chrono::milliseconds(milliseconds));
}

WorkspaceFileRow planned(std::string id, const std::string& name, const std::string& folder, bool isDirectory = false) {
    return WorkspaceFileRow::planned(std::move(id), name, folder, isDirectory);
}

std::vector<WorkspaceFileRow> rowsNamed(int count) {
    std::vector<WorkspaceFileRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back(planned("row-" + std::to_string(i), "file-" + std::to_string(i) + ".txt", "/tmp/undo-snapshot"));
    }
    return rows;
}

std::set<std::string> recordedIDs(const Snapshot& snapshot) {
    std::set<std::string> ids;
    snapshot.forEach([&](const WorkspaceUndoRowRecord& record) { ids.insert(record.id()); });
    return ids;
}

std::vector<WorkspaceUndoRowRecord> recordsInOrder(const Snapshot& snapshot) {
    std::vector<WorkspaceUndoRowRecord> records;
    snapshot.forEach([&](const WorkspaceUndoRowRecord& record) { records.push_back(record); });
    return records;
}

TEST(WorkspaceUndoRowSnapshot, RecordsEveryRowByIdentifierAndKeepsTheFirstOfADuplicate) {
    auto rows = rowsNamed(3);
    auto duplicate = rows[1];
    // The repeated row-1 gets its own path, so the checks can tell which of the two was kept.
    duplicate.setSourceURL("/tmp/undo-snapshot/later.txt");
    rows.push_back(duplicate);
    rows[2].createdAt = workspaceUndoRowSnapshotAt(1'700'000'000'000);

    const auto snapshot = Snapshot::capture(rows);
    // Edits the caller's row after the capture; row-0 must still answer with file-0.txt, so the
    // snapshot can't refer back into the list.
    rows[0].setSourceURL("/tmp/undo-snapshot/moved after the capture.txt");

    EXPECT_EQ(snapshot.size(), 3u);
    EXPECT_FALSE(snapshot.empty());
    ASSERT_NE(snapshot.find("row-0"), nullptr);
    EXPECT_EQ(*snapshot.find("row-0"), (WorkspaceUndoRowRecord{"row-0", "/tmp/undo-snapshot/file-0.txt"}));
    EXPECT_EQ(snapshot.find("row-1")->sourceURL, "/tmp/undo-snapshot/file-1.txt");
    EXPECT_EQ(snapshot.find("row-2")->createdAt, rows[2].createdAt);
    EXPECT_EQ(snapshot.find("row-2")->modifiedAt, std::nullopt);
    EXPECT_EQ(snapshot.find("row-9"), nullptr);
    EXPECT_EQ(recordedIDs(snapshot), (std::set<std::string>{"row-0", "row-1", "row-2"}));
    EXPECT_TRUE(Snapshot().empty());
    EXPECT_EQ(Snapshot().find("row-0"), nullptr);
}

// A capture after another holds the other's stored blocks whose rows record the same: the rows
// are kept once however many requests record them. A new preview name, status or selection is not
// recorded, so it does not make a new block.
TEST(WorkspaceUndoRowSnapshot, SharesTheBlocksThatDidNotChangeSinceThePreviousCapture) {
    auto rows = rowsNamed(3 * kBlock);
    const auto first = Snapshot::capture(rows);
    const auto before = rows;
    // Both recorded changes fall in the middle block, rows kBlock to 2 * kBlock - 1. The edits to
    // row 2 * kBlock + 5 touch fields outside the record, so the last block stays shared.
    rows[kBlock + 10].setSourceURL("/tmp/undo-snapshot/renamed.txt");
    rows[kBlock + 11].modifiedAt = workspaceUndoRowSnapshotAt(1'700'000'000'000);
    rows[2 * kBlock + 5].previewName = "previewed.txt";
    rows[2 * kBlock + 5].status = WorkspaceRowStatus::previewReady();
    rows[2 * kBlock + 5].isSelected = true;
    const auto second = Snapshot::capture(rows, first);

    for (int i = 0; i < 3 * kBlock; ++i) {
        const std::string id = "row-" + std::to_string(i);
        EXPECT_EQ(*second.find(id), WorkspaceUndoRowRecord::of(rows[i])) << id;
        EXPECT_EQ(*first.find(id), WorkspaceUndoRowRecord::of(before[i])) << id;
        // Equality of entries is about the stored place, not the content: row kBlock records the
        // same in both snapshots and still has to differ, as its whole block was stored anew for
        // the two changed rows. Contents were compared through * above.
        if (i / kBlock == 1) {
            EXPECT_NE(second.find(id), first.find(id)) << id;
        } else {
            EXPECT_EQ(second.find(id), first.find(id)) << id;
        }
    }
}

// Blocks are compared at their place in the list: rows added or removed at the end leave the
// blocks before them shared; a reordered list is stored anew and read in its new order.
TEST(WorkspaceUndoRowSnapshot, SharesTheLeadingBlocksOfAListThatGrewOrShrankAtItsEnd) {
    const auto rows = rowsNamed(2 * kBlock + 5);
    const auto first = Snapshot::capture(rows);

    auto grown = rows;
    grown.push_back(planned("row-new", "new.txt", "/tmp/undo-snapshot"));
    const auto afterGrowing = Snapshot::capture(grown, first);
    const std::vector<WorkspaceFileRow> shrunk(rows.begin(), rows.begin() + kBlock + 1);
    const auto afterShrinking = Snapshot::capture(shrunk, first);

    EXPECT_EQ(afterGrowing.size(), rows.size() + 1);
    EXPECT_EQ(afterGrowing.find("row-0"), first.find("row-0"));
    EXPECT_EQ(afterGrowing.find("row-" + std::to_string(kBlock)), first.find("row-" + std::to_string(kBlock)));
    EXPECT_EQ(afterGrowing.find("row-new")->sourceURL, "/tmp/undo-snapshot/new.txt");
    // Compared by content, since this row's block went from five rows to six and sharing it isn't
    // expected.
    EXPECT_EQ(*afterGrowing.find("row-" + std::to_string(2 * kBlock)), WorkspaceUndoRowRecord::of(rows[2 * kBlock]));
    EXPECT_EQ(afterShrinking.size(), static_cast<std::size_t>(kBlock + 1));
    EXPECT_EQ(afterShrinking.find("row-1"), first.find("row-1"));
    EXPECT_EQ(afterShrinking.find("row-" + std::to_string(kBlock + 1)), nullptr);

    // Row 0 now sits at index 2, hence expected[2] below, and row-1 must be gone although the
    // earlier snapshot holds it: a lookup may not fall back to that one.
    std::vector<WorkspaceFileRow> reordered{rows[4], rows[2], rows[0]};
    reordered.push_back(planned("row-new", "new.txt", "/tmp/undo-snapshot"));
    const auto afterReordering = Snapshot::capture(reordered, first);
    EXPECT_EQ(afterReordering.size(), 4u);
    EXPECT_EQ(afterReordering.find("row-1"), nullptr);
    std::vector<WorkspaceUndoRowRecord> expected;
    for (const auto& row : reordered) expected.push_back(WorkspaceUndoRowRecord::of(row));
    EXPECT_EQ(recordsInOrder(afterReordering), expected);
    EXPECT_EQ(*afterReordering.find("row-0"), expected[2]);
}

TEST(WorkspaceUndoRowSnapshot, AWeakReferenceLendsTheSnapshotOnlyWhileACopyOfItLives) {
    const auto rows = rowsNamed(2);
    Snapshot::WeakReference reference;
    Snapshot::Entry stored;
    {
        const auto snapshot = Snapshot::capture(rows);
        reference = snapshot.weakReference();
        stored = snapshot.find("row-1");
        EXPECT_EQ(reference.lock().find("row-1"), stored);
    }
    // The entry in stored is still held at this point, so keeping an entry doesn't keep the
    // snapshot available. lock() answers with an empty snapshot, which leaves capture() nothing to
    // share.
    EXPECT_TRUE(reference.lock().empty());
    // What was read stays readable.
    EXPECT_EQ(stored->sourceURL, "/tmp/undo-snapshot/file-1.txt");
    // A capture against a snapshot that is gone copies the rows again.
    const auto fresh = Snapshot::capture(rows, reference.lock());
    EXPECT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh.find("row-1")->sourceURL, "/tmp/undo-snapshot/file-1.txt");
}

// The stored form answers exactly what a plain map of every row's record (the first row of an
// identifier kept) answers: for every listed and unlisted identifier, and in list order.
struct DenseCase {
    const char* name;
    std::function<std::vector<WorkspaceFileRow>()> rows;
};

// GoogleTest finds this by argument type when it prints a parameter, which puts the case's name in
// the output instead of a dump of bytes.
void PrintTo(const DenseCase& denseCase, std::ostream* out) { *out << denseCase.name; }

class WorkspaceUndoRowSnapshotDenseForm : public ::testing::TestWithParam<DenseCase> {};

void expectAnswersLikeAMap(const Snapshot& snapshot, const std::vector<WorkspaceFileRow>& rows,
                           const std::string& label) {
    SCOPED_TRACE(label);
    std::map<std::string, WorkspaceUndoRowRecord> byID;
    std::vector<WorkspaceUndoRowRecord> inOrder;
    for (const auto& row : rows) {
        // emplace reports false for an identifier already present, so the later row adds neither a
        // record nor a place in the order.
        if (byID.emplace(row.id(), WorkspaceUndoRowRecord::of(row)).second) inOrder.push_back(byID.at(row.id()));
    }
    EXPECT_EQ(snapshot.size(), byID.size());
    EXPECT_EQ(snapshot.empty(), byID.empty());
    for (const auto& [id, record] : byID) {
        const auto found = snapshot.find(id);
        ASSERT_TRUE(found) << id;
        EXPECT_EQ(*found, record) << id;
    }
    // Misses spread over the sort order: \xff lies past ASCII and UTF-8 text, while an identifier
    // with an added x or without its last byte lands close to a listed one. For the identifier
    // "only" these are "onlyx" and "onl".
    std::set<std::string> unlisted{"", "row", "row-", "zzz", "\xff"};
    for (const auto& [id, record] : byID) {
        unlisted.insert(id + "x");
        if (!id.empty()) unlisted.insert(id.substr(0, id.size() - 1));
    }
    for (const auto& id : unlisted) {
        // A made-up miss can be a real identifier: the empty text is listed in
        // PathsSharingNothingOrEverything.
        if (!byID.contains(id)) {
            EXPECT_EQ(snapshot.find(id), nullptr) << id;
        }
    }
    EXPECT_EQ(recordsInOrder(snapshot), inOrder);
}

TEST_P(WorkspaceUndoRowSnapshotDenseForm, AnswersExactlyWhatAMapOfRecordsAnswers) {
    const auto rows = GetParam().rows();
    const auto alone = Snapshot::capture(rows);
    expectAnswersLikeAMap(alone, rows, "captured alone");
    expectAnswersLikeAMap(Snapshot::capture(rows, alone), rows, "captured after the same rows");

    // Rows that differ from these only in a date's presence (an absent date against the epoch)
    // or in a trailing "/" record something else.
    using Date = std::optional<BatchRenameCore::RuleDate> WorkspaceFileRow::*;
    // Flips the presence of one date in each row: a dated row loses it, an undated one gets 0.
    // Blocks compared by time value alone could take absent for 0 and be shared by mistake.
    for (const Date date : {&WorkspaceFileRow::createdAt, &WorkspaceFileRow::modifiedAt}) {
        auto altered = rows;
        for (auto& row : altered) row.*date = row.*date ? std::nullopt : std::optional(workspaceUndoRowSnapshotAt(0));
        expectAnswersLikeAMap(Snapshot::capture(rows, Snapshot::capture(altered)), rows, "captured after other dates");
    }
    if (!rows.empty()) {
        auto altered = rows;
        // Changes the last row alone, so earlier blocks can still be shared while its own may not.
        // In the duplicate case that row isn't recorded and the change has no effect.
        altered.back().setSourceURL(altered.back().sourceURL() + "/");
        expectAnswersLikeAMap(Snapshot::capture(rows, Snapshot::capture(altered)), rows, "captured after another path");
    }
}

std::string bytesOf(const Snapshot& snapshot) {
    std::string bytes;
    snapshot.appendTo(bytes);
    return bytes;
}

// Read back from its bytes, or set aside and loaded, a snapshot answers what it answered; one
// that shares blocks with an earlier capture writes the same bytes as one captured alone.
TEST_P(WorkspaceUndoRowSnapshotDenseForm, ReadsBackFromItsBytesAndFromTheColdStore) {
    const auto rows = GetParam().rows();
    const auto alone = Snapshot::capture(rows);
    const std::string bytes = bytesOf(alone);
    expectAnswersLikeAMap(Snapshot::readFrom(bytes), rows, "read from its bytes");
    EXPECT_EQ(bytesOf(Snapshot::readFrom(bytes)), bytes);
    auto earlier = rows;
    // The change stays within the first block, so in the case of more than one block the later
    // block is reused, and the bytes must not show it.
    if (!earlier.empty()) earlier.front().setSourceURL("/elsewhere/first");
    EXPECT_EQ(bytesOf(Snapshot::capture(rows, Snapshot::capture(earlier))), bytes);

    TestSupport::InMemoryColdByteStore store;
    const auto setAside = alone.setAside(store);
    ASSERT_TRUE(setAside);
    EXPECT_TRUE(setAside->isSetAside());
    EXPECT_EQ(setAside->size(), alone.size());
    EXPECT_EQ(store.reads, 0);
    const auto loaded = setAside->loaded();
    EXPECT_FALSE(loaded.isSetAside());
    expectAnswersLikeAMap(loaded, rows, "set aside and loaded");
    // One read for the whole load: the size came without one, and the lookups above ran on the
    // loaded copy in memory.
    EXPECT_EQ(store.reads, 1);
}

std::vector<WorkspaceFileRow> blockSpanningRows() {
    std::vector<WorkspaceFileRow> rows;
    for (int i = 0; i < kBlock + 3; ++i) {
        const std::string folder = i % 3 == 0 ? "/tmp/a" : "/tmp/a/b";
        // Multiplying by 7919 modulo 1000 scatters the identifiers, so the order by identifier
        // differs from list order: rows 0, 1, 2, 3 become id-0, id-919, id-838, id-757. Since 7919
        // and 1000 share no factor, repeats can't occur within 1000 rows.
        auto row = planned("id-" + std::to_string((i * 7919) % 1000), "f" + std::to_string(i), folder, i % 5 == 0);
        if (i % 2 == 0) row.modifiedAt = workspaceUndoRowSnapshotAt(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The last argument turns a case's name into the test's name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkspaceUndoRowSnapshotDenseForm,
    ::testing::Values(
        DenseCase{"EmptyList", [] { return std::vector<WorkspaceFileRow>{}; }},
        DenseCase{"OneRow", [] { return std::vector<WorkspaceFileRow>{planned("only", "1.txt", "/t")}; }},
        DenseCase{"RowsWithAndWithoutDates",
                  [] {
                      std::vector<WorkspaceFileRow> rows{planned("a", "1.txt", "/t"), planned("b", "2.txt", "/t"),
                                                         planned("c", "3.txt", "/t"), planned("d", "4.txt", "/t"),
                                                         planned("e", "5.txt", "/t")};
                      rows[1].createdAt = workspaceUndoRowSnapshotAt(1'700'000'000'123);
                      // One day before the epoch, so negative times are covered; the row after it
                      // has 0 and 1, a date at the epoch itself next to one a millisecond later.
                      rows[2].modifiedAt = workspaceUndoRowSnapshotAt(-86'400'000);
                      rows[3].createdAt = workspaceUndoRowSnapshotAt(0);
                      rows[3].modifiedAt = workspaceUndoRowSnapshotAt(1);
                      return rows;
                  }},
        DenseCase{"DuplicateIdentifiersKeepTheFirst",
                  [] {
                      std::vector<WorkspaceFileRow> rows{planned("b", "first.txt", "/t"), planned("a", "a.txt", "/t"),
                                                         planned("b", "second.txt", "/elsewhere"),
                                                         planned("a", "a.txt", "/t")};
                      rows[2].createdAt = workspaceUndoRowSnapshotAt(5);
                      return rows;
                  }},
        DenseCase{"NonASCIINames",
                  [] {
                      // The second name shares the first byte of its first character with the first.
                      return std::vector<WorkspaceFileRow>{planned("一", "照片一.jpg", "/tmp/假期"),
                                                           planned("二", "照相.jpg", "/tmp/假期"),
                                                           planned("三", "😀 émoji.png", "/tmp/假期/子"),
                                                           planned("四", "ü", "/tmp")};
                  }},
        DenseCase{"RowsInDifferentFolders",
                  [] {
                      // Equal paths recur both directly after each other (7 and 8) and with
                      // another between (1 and 3), and row 5's folder continues row 4's path,
                      // which tests the part a row shares with the one before.
                      return std::vector<WorkspaceFileRow>{
                          planned("1", "x.txt", "/home/u/a"),      planned("2", "y.txt", "/srv"),
                          planned("3", "x.txt", "/home/u/a"),      planned("4", "sub", "/home/u/a", true),
                          planned("5", "x.txt", "/home/u/a/sub"), planned("6", "top", "/"),
                          planned("7", "relative.txt", ""),        planned("8", "relative.txt", "")};
                  }},
        DenseCase{"PathsSharingNothingOrEverything",
                  [] {
                      // Built from import metadata instead of planned(), with doubled slashes and
                      // a "." step; p5 after it names the same place plainly, and each must come
                      // back as its own record.
                      auto given = WorkspaceFileRow("given", WorkspaceFileImportMetadata{"//tmp//t/./b.txt", false});
                      return std::vector<WorkspaceFileRow>{planned("p1", "ab.txt", "/t"), planned("p2", "ab.txt", "/t"),
                                                           planned("p3", "ab", "/t"), planned("", "", "/t"),
                                                           planned("p4", "n", ""), std::move(given),
                                                           planned("p5", "b.txt", "/tmp/t")};
                  }},
        DenseCase{"MoreThanOneBlock", blockSpanningRows}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes cut short anywhere or with any one byte changed are refused or read as some snapshot,
// never read past (the sanitizer build checks every read of the decoded rows too).
TEST(WorkspaceUndoRowSnapshot, RefusesTruncatedBytesAndNeverReadsPastGarbledOnes) {
    std::vector<WorkspaceFileRow> rows{planned("a", "1.txt", "/tmp/x"), planned("b", "2.txt", "/tmp/x"),
                                       planned("c", "3.txt", "/tmp/y/z")};
    rows[0].createdAt = workspaceUndoRowSnapshotAt(1'700'000'000'000);
    rows[2].modifiedAt = workspaceUndoRowSnapshotAt(-5);
    const std::string bytes = bytesOf(Snapshot::capture(rows));
    // Size 0 is included, so empty input is refused; an empty snapshot therefore has to write some
    // bytes of its own.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_THROW(Snapshot::readFrom(std::string_view(bytes).substr(0, size)), std::invalid_argument) << size;
    }
    EXPECT_THROW(Snapshot::readFrom(bytes + '\0'), std::invalid_argument);
    // Within this loop the name is a byte index and hides the date helper of the same name.
    for (std::size_t workspaceUndoRowSnapshotAt = 0; workspaceUndoRowSnapshotAt < bytes.size(); ++workspaceUndoRowSnapshotAt) {
        for (const unsigned char mask : {0x01, 0x80, 0xff}) {
            std::string garbled = bytes;
            garbled[workspaceUndoRowSnapshotAt] = static_cast<char>(static_cast<unsigned char>(garbled[workspaceUndoRowSnapshotAt]) ^ mask);
            try {
                const auto read = Snapshot::readFrom(garbled);
                // A changed byte can still give a valid snapshot with other content. Then each
                // listed record must be found by its identifier, so the rows and the order by
                // identifier still agree.
                read.forEach([&](const WorkspaceUndoRowRecord& record) { EXPECT_TRUE(read.find(record.id())); });
            } catch (const std::invalid_argument&) {
            }
        }
    }
}

// Bytes written by hand: a list of numbers (as DenseText writes them) and texts.
std::string handMade(std::initializer_list<std::variant<std::uint32_t, std::string>> parts) {
    std::string bytes;
    for (const auto& part : parts) {
        if (const auto* number = std::get_if<std::uint32_t>(&part)) {
            BatchRenameCore::DenseText::appendNumber(bytes, *number);
        } else {
            // Text goes in bare, without a length; the caller writes the size as a number first,
            // such as 4u before aXbY.
            bytes += std::get<std::string>(part);
        }
    }
    return bytes;
}

TEST(WorkspaceUndoRowSnapshot, RefusesBytesWhoseRowsDoNotFitTogether) {
    using S = std::string;
    // Two rows "a" at "X" and "b" at "Y": format, count, the block's text, each row's identifier
    // size, shared location, tail size and flags, then the order by identifier.
    const auto twoRows = [](std::uint32_t secondShared, std::uint32_t first, std::uint32_t second) {
        // The block's 4 bytes are cut as 1 + 1 for a and X, then 1 + 1 for b and Y. The parameters
        // are the numbers that malformed cases change.
        return handMade({1u, 2u, 4u, S("aXbY"), 1u, 0u, 1u, 0u, 1u, secondShared, 1u, 0u, first, second});
    };
    // The well-formed bytes must be accepted first; otherwise the refusals below could come from a
    // mistake in the lambda.
    const auto valid = Snapshot::readFrom(twoRows(0, 0, 1));
    EXPECT_EQ(valid.find("b")->sourceURL, "Y");
    EXPECT_EQ(valid.find("a")->sourceURL, "X");

    // Row sizes must add up to the text: 2 + 2 runs past 3 bytes, 1 + 1 leaves one over. A shared
    // part can't exceed the previous row's location, so 2 is too much after X and 1 is too much in
    // the first row. Positions must be below the row count and list identifiers in rising order:
    // 1, 0 reads b, a, and 0, 0 repeats a.
    const std::map<std::string, std::string> malformed{
        {"unknown format", handMade({2u, 0u})},
        {"more rows than bytes", handMade({1u, 1'000'000u, 2u, S("ab"), 1u, 0u, 1u, 0u, 0u})},
        {"a row runs past its block's text", handMade({1u, 1u, 3u, S("abc"), 2u, 0u, 2u, 0u, 0u})},
        {"a block's text holds more than its rows", handMade({1u, 1u, 3u, S("abc"), 1u, 0u, 1u, 0u, 0u})},
        {"the first row shares a location", handMade({1u, 1u, 2u, S("ab"), 1u, 1u, 1u, 0u, 0u})},
        {"a row shares more than the row before has", twoRows(2, 0, 1)},
        {"unknown flags", handMade({1u, 1u, 2u, S("ab"), 1u, 0u, 1u, 4u, 0u})},
        {"a position past the rows", handMade({1u, 1u, 2u, S("ab"), 1u, 0u, 1u, 0u, 1u})},
        {"an order not by identifier", twoRows(0, 1, 0)},
        {"a row listed twice in the order", twoRows(0, 0, 0)},
        {"a number of more than 32 bits", handMade({1u, S("\xff\xff\xff\xff\x1f")})},
    };
    for (const auto& [name, bytes] : malformed) {
        EXPECT_THROW(Snapshot::readFrom(bytes), std::invalid_argument) << name;
    }
}

// A store whose bytes come back changed (as a damaged file would, were it not checked).
class ChangingColdByteStore final : public BatchRenameCore::ColdByteStore {
public:
    std::shared_ptr<const BatchRenameCore::ColdBytes> keep(std::string_view bytes) noexcept override {
        struct Changed final : BatchRenameCore::ColdBytes {
            std::string bytes;
            std::size_t size() const noexcept override { return bytes.size(); }
            // Drops the last byte while size() still tells the full length, so the change shows up
            // on loading and not when the bytes are kept.
            std::string read() const override { return bytes.substr(0, bytes.size() - 1); }
        };
        auto kept = std::make_shared<Changed>();
        kept->bytes = std::string(bytes);
        return kept;
    }
};

TEST(WorkspaceUndoRowSnapshot, ASetAsideSnapshotThatCannotBeReadBackThrowsUnreadable) {
    const auto snapshot = Snapshot::capture(rowsNamed(3));
    TestSupport::InMemoryColdByteStore store;
    store.refuseToKeep = true;
    EXPECT_FALSE(snapshot.setAside(store));
    store.refuseToKeep = false;
    const auto setAside = snapshot.setAside(store);
    ASSERT_TRUE(setAside);
    store.failReads = true;
    EXPECT_THROW(setAside->loaded(), BatchRenameCore::ColdBytesUnreadable);

    ChangingColdByteStore changing;
    // Cut bytes surface as ColdBytesUnreadable too, though readFrom() on its own reports them with
    // std::invalid_argument, so callers of loaded() meet the same type as for a failed read.
    EXPECT_THROW(snapshot.setAside(changing)->loaded(), BatchRenameCore::ColdBytesUnreadable);
    // In memory, loading reads nothing.
    EXPECT_TRUE(snapshot.loaded().isCopyOf(snapshot));
}

} // namespace
} // namespace LQBatchRename
