// Writes seed inputs for the fuzz targets with the system's own writers, so the seeds follow the
// formats as they change: fuzz-seeds <output folder> <source folder>. One folder per reader.

#include "App/Documents/DOCXDocumentEncoderV1.h"
#include "App/Documents/DocumentPipelineTypesV1.h"
#include "App/Documents/XLSXDocumentEncoderV1.h"
#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/WorkspaceRememberedParameters.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"
#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"
#include "Infrastructure/Entrypoints/LocalInstanceMessage.h"
#include "Infrastructure/FileAccess/Base64.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Infrastructure/Operation/FoundationRelaunchEvidenceRecordV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchExecutionProgressV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/LegacyOperationJournalV0.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/SecureRandom.h"
#include "UtilityPackage/Updater/BriscoAppcastItem.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

using namespace BatchRenameCore;
using namespace LQBatchRename;
using namespace LQBatchRename::Infrastructure;
namespace fs = std::filesystem;

namespace {

// Set once by main() before any generator runs; seed() builds its paths on it, so a generator
// called earlier would write relative to the current directory.
fs::path g_output;

// Creates the reader's folder on demand and truncates an existing file, so two seeds with the same
// reader and name leave just the later one. A new seed needs a name of its own within its folder.
// The length comes from the view, not from a terminator, which matters because many seeds hold NUL
// bytes.
void seed(const std::string& reader, const std::string& name, std::string_view bytes) {
    const fs::path folder = g_output / reader;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, not an
// error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fixed identifiers keep the seeds the same from run to run. parse() is dereferenced at start-up,
// so the text has to stay a valid UUID. kJournal also serves as the id of the folder
// authorizations below.
const UUID kJournal = *UUID::parse("9A3F2C1D-4B5E-4F60-8172-93A4B5C6D7E8");
const UUID kRequest = *UUID::parse("1B2C3D4E-5F60-4718-89AB-CDEF01234567");

// The fields derive from the id, so items stay distinct within a journal: item("a") gives "ino.a",
// "src.a", "tgt.a" and "fin.a", all on the volume "vol:1".
JournalItemDescriptorV1 item(const std::string& id) {
    return {id, "vol:1", "ino." + id, "src." + id, "tgt." + id, "fin." + id};
}

// Item a commits and item b fails, which is why the batch finishes as partial. The event times
// rise from the creation time 1'000 to 1'070.
OperationJournalV1 sampleJournal() {
    using E = JournalEventV1;
    // journals() creates its one-record journal with these same arguments. Change both together,
    // or the log lines taken from this journal no longer belong to the snapshot placed before
    // them.
    auto journal = OperationJournalV1::create(kJournal, kRequest, DigestV1(std::string(64, 'e')), OperationEntrypointV1::gui,
                                              1'000, JournalRetentionPolicyV1(100, 1'000));
    // The artifact carries "ino.7", the same identity that item a's commit names, and it is
    // registered while that item is executing.
    const auto output = JournalOwnedArtifactV1::make(kJournal, "out-1", "out/a.txt", JournalArtifactKindV1::outputFile,
                                                     "ino.7", DigestV1(std::string(64, '7')));
    // appending() returns the longer journal instead of changing the one it is called on, so the
    // result is assigned back before the next event.
    for (const E& e : {E::itemPrepared(item("a"), 1'010), E::itemExecuting("a", 1'020), E::artifactRegistered(output, 1'025),
                       E::itemCommitted("a", "ino.7", 1'030), E::itemPrepared(item("b"), 1'040), E::itemExecuting("b", 1'050),
                       E::itemFailed("b", "io-error", 1'060), E::journalFinished(JournalTerminalStateV1::partial, 1'070)})
        journal = journal.appending(e);
    return journal;
}

// A cancelled batch: an item cancelled before it ran, one that failed, a staging file registered
// and reclaimed, and a cancellation; with sampleJournal(), every kind of event.
std::vector<JournalEventV1> cancelledEvents() {
    using E = JournalEventV1;
    // Its id "stage-1" is what the later artifactReclaimed event refers to.
    const auto staging = JournalOwnedArtifactV1::make(kJournal, "stage-1", "stage/c.tmp", JournalArtifactKindV1::stagingFile,
                                                      "ino.8", DigestV1(std::string(64, '8')));
    // The times start again at 1'010 because these events go onto a fresh journal created at
    // 1'000. Item c fails before its staging file is reclaimed; item d is prepared at 1'035, the
    // cancellation is asked for at 1'040, and d is cancelled at 1'045 with no executing event.
    return {E::itemPrepared(item("c"), 1'010),    E::artifactRegistered(staging, 1'015), E::itemExecuting("c", 1'020),
            E::itemFailed("c", "io-error", 1'025), E::artifactReclaimed("stage-1", 1'030), E::itemPrepared(item("d"), 1'035),
            E::cancellationRequested(1'040),       E::itemCancelled("d", "cancelled", 1'045),
            E::journalFinished(JournalTerminalStateV1::cancelled, 1'050)};
}

// Gives two batches, the partial and the cancelled one, in three shapes: a whole encoded journal,
// a snapshot followed by log lines, and the legacy form.
void journals() {
    const OperationJournalV1 journal = sampleJournal();
    const std::string encoded = JournalCodecV1::encode(journal);
    seed("journal-codec", "finished", encoded);
    seed("json-reader", "journal", encoded);
    // The snapshot after the first record, the rest in the log; and a log with a torn last line.
    OperationJournalV1 first = OperationJournalV1::create(kJournal, kRequest, DigestV1(std::string(64, 'e')),
                                                          OperationEntrypointV1::gui, 1'000, JournalRetentionPolicyV1(100, 1'000));
    std::string log;
    // Starts at 1 because record 0 is already in the snapshot of `first`; starting at 0 would give
    // that record twice. Each record is one line of canonical JSON ended by a newline.
    for (std::size_t i = 1; i < journal.records.size(); ++i) log += encodeCanonicalJSON(journal.records[i].toJSON()) + "\n";
    const std::string snapshot = JournalCodecV1::encode(first);
    seed("journal-codec", "created", snapshot);
    // A single NUL parts the snapshot from the log, and JSON text can't hold a raw one. It is
    // built with a count because appending the literal "\0" would add nothing.
    seed("journal-append-log", "snapshot-and-log", snapshot + std::string(1, '\0') + log);
    // Dropping 9 bytes removes the final newline and the last 8 characters of the last record, so
    // the log ends in the middle of a line.
    seed("journal-append-log", "torn-log", snapshot + std::string(1, '\0') + log.substr(0, log.size() - 9));
    // The complete journal with neither separator nor log, for the case where everything is in the
    // snapshot.
    seed("journal-append-log", "snapshot-only", encoded);

    // Starts from `first`, so the snapshot already encoded above also fits in front of this
    // batch's log.
    OperationJournalV1 cancelled = first;
    std::string cancelledLog;
    for (const JournalEventV1& event : cancelledEvents()) {
        cancelled = cancelled.appending(event);
        // The line is taken after the append, when back() is the record just made for this event.
        cancelledLog += encodeCanonicalJSON(cancelled.records.back().toJSON()) + "\n";
    }
    seed("journal-codec", "cancelled", JournalCodecV1::encode(cancelled));
    seed("journal-append-log", "cancelled-in-log", snapshot + std::string(1, '\0') + cancelledLog);

    // Legacy journals of both batches, as an earlier version wrote them.
    std::vector<JournalEventV1> sampleEvents;
    // The legacy journal is built from bare events, so they are taken out of their records. Record
    // 0 is left out, since make() gets the creation values as arguments of its own.
    for (std::size_t i = 1; i < journal.records.size(); ++i) sampleEvents.push_back(journal.records[i].event);
    // Takes the events by value and moves them on, so each call uses up its own copy and the same
    // list can be encoded twice.
    const auto legacy = [](std::vector<JournalEventV1> events) {
        return JournalCodecV1::encodeLegacy(LegacyOperationJournalV0::make(kJournal, kRequest, DigestV1(std::string(64, 'e')),
                                                                           OperationEntrypointV1::cli, 1'000, 100, 1'000,
                                                                           std::move(events)));
    };
    // The pairs deduce their first member as const char*, so names of different lengths still give
    // one element type for the list.
    for (const auto& [name, events] : {std::pair{"legacy-partial", sampleEvents}, std::pair{"legacy-cancelled", cancelledEvents()}}) {
        seed("legacy-journal", name, legacy(events));
        seed("journal-codec", name, legacy(events));
    }
}

// The contracts describe one operation: kRequest runs through request, plan, result and progress,
// and the result names the same plan digest as the plan. Keep these in step when changing one.
void contracts() {
    const DigestV1 digest = DigestV1::sha256("payload");
    const OperationRequestV1 request(kRequest, OperationEntrypointV1::finderService, "rename", {"grant-1"},
                                     OperationModeV1::preview, std::vector<JSONObject>{JSONObject{{"kind", JSONValue("insert")}}},
                                     JSONObject{{"target", JSONValue("name")}}, std::nullopt, std::nullopt, std::nullopt, digest);
    seed("contract-readers", "request", encodeCanonicalJSON(request.toJSON()));
    const BatchPlanV1 plan(kRequest, digest, DigestV1::sha256("plan"),
                           {BatchPlanItemV1("item-1", PlanItemEligibilityV1::eligible, JSONObject{{"note", JSONValue("x")}}),
                            BatchPlanItemV1("item-2", PlanItemEligibilityV1::blocked)});
    seed("contract-readers", "plan", encodeCanonicalJSON(plan.toJSON()));
    // The counts agree with the items: 2 in all, 1 committed and 1 failed. The committed item has
    // a final name and no error code, the failed one the reverse.
    const ResultEnvelopeV1 result(kRequest, DigestV1::sha256("plan"), ResultEnvelopeStateV1::partial,
                                  ResultCountsV1(2, 1, 1, 0, 0),
                                  {ResultItemV1("item-1", StableOutcomeIDV1::out001, ResultItemStateV1::committed, "b.txt",
                                                std::nullopt, false, true, false),
                                   ResultItemV1("item-2", StableOutcomeIDV1::out002, ResultItemStateV1::failed, std::nullopt,
                                                "io-error", true, false, false)},
                                  std::nullopt, "journal-1");
    seed("contract-readers", "result", encodeCanonicalJSON(result.toJSON()));
    seed("json-reader", "result", encodeCanonicalJSON(result.toJSON()));
    // The numbers add up: 2 completed, both succeeded, and 1 not started make the total of 3.
    BatchExecutionProgressV1 progress;
    progress.requestID = kRequest;
    progress.total = 3;
    progress.completed = 2;
    progress.succeeded = 2;
    progress.notStarted = 1;
    seed("contract-readers", "progress", encodeCanonicalJSON(progress.toJSON()));

    const EntrypointTransportEnvelopeV1 envelope(EntrypointTransportKindV1::finderService, request);
    seed("entrypoint-envelope", "envelope", EntrypointTransportCodecV1::encode(envelope));
    // Takes the first outcome that counts as a transport result, in the order of allCases, and
    // stops there. Picking it by the predicate keeps the seed valid if the outcomes are
    // renumbered.
    for (const StableOutcomeIDV1 outcome : allCases<StableOutcomeIDV1>()) {
        if (!isTransportResult(outcome)) continue;
        const EntrypointTransportAcknowledgementV1 acknowledgement(request, outcome, EntrypointTransportDispositionV1::forwarded);
        seed("entrypoint-envelope", "acknowledgement", EntrypointTransportCodecV1::encode(acknowledgement));
        break;
    }
    seed("entrypoint-envelope", "open-url", LocalInstanceMessage::openURL("lqbatchrename://finder/command?x=1").encode());
    seed("entrypoint-envelope", "activate", LocalInstanceMessage::activate().encode());
}

// The path holds a space, a two-byte UTF-8 letter, "%", "?" and "#". In a URL these need escaping:
// a bare "?" or "#" would end the path, and a bare "%" would read as the start of an escape.
void evidence() {
    // The identity is hashed from constants, not read from a file, so the record is the same on
    // each machine.
    StableFileIdentity identity;
    identity.volume = StableIdentityToken::hashing("v");
    identity.resource = StableIdentityToken::hashing("r");
    identity.kind = FileObjectKind::file;
    const auto record = FoundationRelaunchEvidenceRecordV1::make("item-1", "ref:a", "ref:b", "/data/a b/\xC3\xA9%?#.txt",
                                                                "/data/y/z.txt", identity, DigestV1::sha256("bytes"), true, false);
    seed("relaunch-evidence", "record", record.encoded());
    // The target offers its input both to the record reader and to the URL reader, so a bare URL
    // belongs in the same folder as the record.
    seed("relaunch-evidence", "url", EvidenceFileURL::fromPath("/data/a b/\xC3\xA9%?#.txt"));
}

void grantsAndHandOvers() {
    const LinuxFileBookmarks bookmarks;
    // These bookmarks are made from real paths, so the seeds reflect the machine the tool runs on.
    const std::string folder = bookmarks.bookmarkData("/tmp", BookmarkCreationOption::securityScope);
    const std::string file = bookmarks.bookmarkData("/etc/hostname", BookmarkCreationOption::none);
    seed("bookmarks", "folder", folder);
    seed("bookmarks", "file", file);

    const WorkspacePersistedDirectoryAuthorization authorization{kJournal, "/tmp", folder};
    // The stored form is an array of records, here with one entry; the target places the parsed
    // document under the store's key as it is.
    seed("persisted-grants", "directory-authorizations", encodeCanonicalJSON(JSONValue(JSONArray{authorization.toJSON()})));
    // Maps a path to the Base64 text of its bookmark. The document itself stays plain JSON,
    // because the target adds the outer Base64 layer before storing it; encoding it here too would
    // wrap it twice.
    seed("persisted-grants", "finder-records",
         encodeCanonicalJSON(JSONValue(JSONObject{{"/tmp", JSONValue(Base64::encode(folder))},
                                                  {"/etc/hostname", JSONValue(Base64::encode(file))}})));

    LQBatchRenameFinderHandoffV1 handoff;
    handoff.requestID = kRequest;
    handoff.command = LQBatchRenameFinderMenuCommand::folderRename;
    handoff.bookmarkData = {folder};
    handoff.itemPaths = {"/tmp", "/tmp/a b/"};
    seed("handoff-record", "record", encodeCanonicalJSON(handoff.toJSON()));

    const BundleInformation bundle("com.qm.lqbatchrename", "/usr/bin/lqbatchrename", {}, "/nonexistent/bundle-info.json",
                                   LinuxFileSystemCalls::shared());
    // The paths cover a space, a non-ASCII letter, "+" and "%", which URL decoding can confuse,
    // and a folder with a trailing slash. make() has to give a value for them, as the result is
    // dereferenced.
    seed("command-url", "command",
         *LQBatchRenameFinderCommandURL::make(bundle, kRequest, LQBatchRenameFinderMenuCommand::fileRename,
                                              {"/tmp/a b.txt", "/tmp/\xE6\x96\x87+%.txt", "/tmp/dir/"}));
}

// Three stores save through one shared defaults object into a single file, and the seed is that
// file's bytes, so it has the layout the file store really writes.
void userDefaults() {
    const fs::path folder = fs::temp_directory_path() / "lq-fuzz-seeds-defaults";
    // Clears what an interrupted run may have left, so old keys can't end up in the seed.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto defaults = std::make_shared<UserDefaultsFileStore>((folder / "defaults.json").string(), Infrastructure::LinuxFileSystemCalls::shared());
    UserDefaultsAppSettingsStore(defaults).save(AppSettingsSnapshot::defaults());
    std::map<WorkspaceFeature, WorkspaceFeatureSession> sessions;
    // One default session per feature, so the remembered parameters are captured for the full set.
    for (const WorkspaceFeature feature : allCases<WorkspaceFeature>()) sessions.emplace(feature, WorkspaceFeatureSession());
    WorkspaceRememberedParametersStore(defaults).save(WorkspaceRememberedParameters::capturing(sessions));
    UserDefaultsWorkspaceDirectoryAuthorizationStore(defaults).upsert(
        {kJournal, "/tmp", LinuxFileBookmarks().bookmarkData("/tmp", BookmarkCreationOption::securityScope)});
    // Read while the defaults object is still alive, so this depends on each save having reached
    // the file. It must come after the last store's write and before the folder is removed.
    seed("user-defaults", "defaults", readFile(folder / "defaults.json"));
    fs::remove_all(folder);
}

// Takes apart the fixture workbooks under the source folder. A missing fixture folder throws from
// the iterator. Directory order is unspecified but has no effect, since seeds are named after the
// workbook.
void workbooks(const fs::path& source) {
    // The selector is the first byte of an xlsx-parts seed and tells which part follows. It also
    // ends the seed's name.
    const struct {
        const char* part;
        int selector;
    } kParts[] = {{"xl/workbook.xml", 0},     {"xl/_rels/workbook.xml.rels", 1}, {"xl/sharedStrings.xml", 2},
                  {"xl/styles.xml", 3},       {"xl/worksheets/sheet1.xml", 4}};
    for (const auto& entry : fs::directory_iterator(source / "tests/fixtures/xlsx")) {
        if (entry.path().extension() != ".xlsx") continue;
        const std::string name = entry.path().stem().string();
        const SafeXLSXZIPArchive archive(readFile(entry.path()));
        for (const auto& [part, selector] : kParts) {
            const std::optional<std::string> bytes = archive.data(part);
            // Parts such as shared strings may be absent from a workbook; that part then gets no
            // seed.
            if (!bytes) continue;
            // The selector goes in as a byte value, not as a digit: the styles of a workbook "a"
            // give the seed "a-3", whose first byte is 3.
            seed("xlsx-parts", name + "-" + std::to_string(selector), std::string(1, static_cast<char>(selector)) + *bytes);
            // The importer target reads a first byte of 0 as its maximum row count, so the row
            // limit doesn't cut these seeds short.
            if (selector == 4) seed("rule-name-importer", name, std::string(1, '\0') + *bytes);
        }
        // A worksheet with the workbook's own shared strings and styles (fuzz/XLSXFuzzWorksheet.h).
        const auto sheet = archive.data("xl/worksheets/sheet1.xml");
        if (!sheet) continue;
        // Worksheet, shared strings and styles, in that order, parted by NUL, which XML text can't
        // contain. A missing part becomes an empty root element, so the later ones keep their
        // position.
        const std::string withParts = *sheet + std::string(1, '\0') + archive.data("xl/sharedStrings.xml").value_or("<sst/>") +
                                      std::string(1, '\0') + archive.data("xl/styles.xml").value_or("<styleSheet/>");
        // '\4' is the worksheet selector of kParts written as a byte; the two have to change
        // together.
        seed("xlsx-parts", name + "-4-with-parts", std::string(1, '\4') + withParts);
        // The whole workbook as parts to be packed again (fuzz/XLSXPackedPartsFuzzer.cpp).
        const std::string nul(1, '\0');
        // The order is fixed: workbook, relationships, shared strings, styles, first sheet. An
        // absent part still leaves its separator, so the fields don't shift. The second sheet
        // comes last because it is optional.
        std::string packedParts = std::string(1, '\1') + archive.data("xl/workbook.xml").value_or("") + nul +
                                  archive.data("xl/_rels/workbook.xml.rels").value_or("") + nul +
                                  archive.data("xl/sharedStrings.xml").value_or("<sst/>") + nul +
                                  archive.data("xl/styles.xml").value_or("<styleSheet/>") + nul + *sheet;
        if (const auto second = archive.data("xl/worksheets/sheet2.xml")) packedParts += nul + *second;
        seed("xlsx-packed-parts", name, packedParts);
        seed("rule-name-importer", name + "-with-parts", std::string(1, '\0') + withParts);
    }
}

// An extraction of `values` (one row per item) under `fields`.
Infrastructure::DocumentWriteRequest extractionRequest(Infrastructure::ExtractionOutputFormat format,
                                                       const std::vector<std::string>& fields,
                                                       const std::vector<std::vector<std::string>>& values) {
    const std::string sheet = "Sheet1";
    Infrastructure::ExtractionSpec spec;
    spec.fields = fields;
    spec.format = format;
    spec.outputName = "names." + std::string(rawValue(format));
    spec.targetGrantID = "grant";
    std::vector<Infrastructure::WorkbookRow> rows;
    // The ordering and the rows grow together, so ordering[k] names the item of rows[k].
    for (std::size_t k = 0; k < values.size(); ++k) {
        spec.ordering.push_back("item-" + std::to_string(k));
        // Rows count from 1 and the first is left free, so item 0 sits in row 2 and item 1 in row
        // 3.
        Infrastructure::WorkbookRow row{sheet, static_cast<std::int64_t>(k + 2), {}};
        // Stops at the shorter of the two lists: a row with fewer values gets fewer cells, and
        // values beyond the fields are left out. Columns count from 1, so c = 0 is column 1.
        for (std::size_t c = 0; c < fields.size() && c < values[k].size(); ++c)
            row.cells.push_back(Infrastructure::WorkbookCell{{sheet, row.sourceRow, static_cast<std::int64_t>(c + 1)}, fields[c],
                                                             Infrastructure::WorkbookCellValue::text(values[k][c])});
        rows.push_back(std::move(row));
    }
    return Infrastructure::DocumentWriteRequest::extraction(std::move(spec), std::move(rows));
}

// The documents an extraction writes (stored packages), for the read-back and the workbook reader.
void documents() {
    using Infrastructure::ExtractionOutputFormat;
    const std::vector<std::string> fields{"name", "extension"};
    // The first row needs XML escaping; the second has a non-ASCII name and an empty extension.
    const std::vector<std::vector<std::string>> values{{"a & <b>", "txt"}, {"\xE6\x96\x87\xE4\xBB\xB6", ""}};
    for (const auto format : {ExtractionOutputFormat::xlsx, ExtractionOutputFormat::docx}) {
        const auto request = extractionRequest(format, fields, values);
        const EncodedDocumentV1 encoded = format == ExtractionOutputFormat::xlsx
                                              ? OOXMLSpreadsheetDocumentEncoderV1().encode(request)
                                              : OOXMLWordDocumentEncoderV1().encode(request);
        const std::string bytes(encoded.bytes.begin(), encoded.bytes.end());
        const std::string name(rawValue(format));
        seed("ooxml-read-back", name, bytes);
        seed("zip-reader", name, bytes);
        // Both formats are ZIP packages, so both go to the two readers above, but only the
        // spreadsheet suits the workbook readers.
        if (format == ExtractionOutputFormat::xlsx) {
            seed("xlsx-workbook", name, bytes);
            seed("xlsx-name-import", name, bytes);
        }
    }
}

// Returns one constant on each call, so the server's access token is the same in each run and the
// addresses in the seeds stay valid for the target.
class FixedRandom final : public RandomNumberSource {
public:
    std::uint64_t nextUInt64() override { return 0x0123456789abcdefULL; }
};

void updates() {
    Utility::BriscoAppcastItem item;
    item.downloadURL = "http://127.0.0.1:8123/efcdab8967454301afcdab8967452301/2.zip";
    item.version = "321";
    item.shortVersion = "3.2.1";
    // The line break, tags, ampersand and quotes exercise the feed writer's escaping.
    item.releaseNotes = "Fixes.\nMore <b>fixes</b> & \"quotes\".";
    item.edSignature = "c2lnbmF0dXJl";
    item.installationType = "application";
    item.fileSize = 12345;
    item.minimumSystemVersion = "12.0";
    seed("appcast-feed", "feed", Utility::LocalAppcastWriter::appcastXML(item, "LQBatchRename"));

    // The server's own addresses, with the token the fuzz target's fixed random source gives.
    FixedRandom random;
    Utility::LocalUpdateHTTPServer server(Utility::LocalUpdateHTTPServer::Limits{}, random);
    server.start();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(*server.port());
    // Asked of the server rather than written out, so the request paths follow any change in how
    // the token is made.
    const std::string token = server.accessToken();
    // The byte 0xFF, placed before the request text; the HEAD seed uses 2 there instead.
    const char piece = static_cast<char>(255);
    seed("update-server-request", "get-feed", std::string(1, piece) + "GET /" + token + "/1.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Adds a query to the path and a Range header asking for the first two bytes, and leaves out
    // Host.
    seed("update-server-request", "head-package",
         std::string(1, '\x02') + "HEAD /" + token + "/2.zip?x=1 HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n");
    // Neither GET nor HEAD, and a path without the token.
    seed("update-server-request", "post", std::string(1, piece) + "POST / HTTP/1.1\r\n\r\n");
}

} // namespace

// Expects exactly two arguments and returns 2 before writing anything otherwise. The output folder
// isn't emptied first, so seeds that are no longer made stay there from earlier runs.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz-seeds <output folder> <source folder>\n");
        return 2;
    }
    // Has to come before the generators. Apart from this they share no changing state, so their
    // order is free.
    g_output = argv[1];
    journals();
    contracts();
    evidence();
    grantsAndHandOvers();
    userDefaults();
    workbooks(argv[2]);
    documents();
    updates();
    return 0;
}
