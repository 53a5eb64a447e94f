/*
 * Checks an output store that writes encoded documents into registered folders and can read them
 * back afterwards. A test registers a folder to get a grant, asks for an authorization under that
 * grant, and hands both to persist with a name and the bytes. The store's journal ties these steps
 * together: an entry starts as authorized and ends as committed or failed, and only a committed
 * output's identity can be read back. Most tests use real folders in a temporary directory, while
 * the fault tests replace the system calls with ones that fail on demand. Expected refusals are
 * compared as short texts made by one helper.
 */
#include "App/Documents/DocumentPipelineDiagnosticsV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Documents/XLSXDocumentEncoderV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "OOXMLTestSupport.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeFileSystemCalls.h"
#include "support/FaultLoop.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <optional>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

using namespace LQBatchRename;
using namespace LQBatchRename::Testing;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::DocumentResult;
using Infrastructure::Testing::FakeFileSystemCalls;
using Infrastructure::Testing::TemporaryFolder;
using JournalCase = ProductDocumentOutputStoreV1::JournalState::Case;
namespace fs = std::filesystem;

namespace {

// What a call threw: the case name of a document error, or "errno:<name>" of a system error.
std::string failureOf(const std::function<void()>& call) {
    try {
        // Exceptions of other types are not caught here, so they leave the helper and fail the
        // test that called it.
        call();
    } catch (const DocumentAdapterErrorV1& error) {
        return error.what();
    } catch (const std::system_error& error) {
        // The text holds the number, not the symbol: EEXIST is 17 on Linux and reads "errno:17".
        // errnoText builds the same form, so the two can be compared directly.
        return "errno:" + std::to_string(error.code().value());
    }
    return "none";
}
std::string errnoText(int error) { return "errno:" + std::to_string(error); }

// The name becomes the sheet's one text cell, so different names give documents with different
// bytes. The concurrency test relies on this to tell its writers apart.
EncodedDocumentV1 productDocumentOutputStoreSpreadsheet(const std::string& name = "a.txt") {
    return OOXMLSpreadsheetDocumentEncoderV1().encode(extractionRequest(ExtractionOutputFormat::xlsx, {"name"}, {{name}}));
}

DocumentPersistRequestV1 persistRequest(const DocumentOutputAuthorizationV1& authorization, const std::string& outputName,
                                        const EncodedDocumentV1& document) {
    // The final true is noOverwrite. The store refuses a request where it is false, so the one
    // test that needs that changes the field afterwards.
    return DocumentPersistRequestV1{outputName, document, authorization, true};
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception. Sorting is needed because directory order is unspecified.
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An unreadable file gives a marker text, so a comparison with the expected content fails with a
// readable message.
std::string contentOf(const std::string& path) { return Infrastructure::Testing::readFile(path).value_or("<missing>"); }

// Gives each test its own temporary folder, a store on the real file system and one grant for the
// folder "out". The temporary folder is declared before the store, so it is destroyed after it.
class OutputStore : public ::testing::Test {
protected:
    void SetUp() override {
        m_out = m_tmp / "out";
        Infrastructure::Testing::makeFolder(m_out);
        // The folder must exist by now, since registering a missing path fails with ENOENT.
        m_grant = m_store.registerAuthorizedDirectory(m_out);
    }

    // Authorizes and persists one document; answers the result.
    PersistedDocumentV1 write(const std::string& grant, const std::string& name, const EncodedDocumentV1& document) {
        // Takes a new authorization on each call because one is used up by a single persist. Tests
        // that look at the journal entry afterwards ask for the authorization themselves.
        return m_store.persist(persistRequest(m_store.authorization(grant), name, document));
    }

    TemporaryFolder m_tmp;
    std::string m_out;
    ProductDocumentOutputStoreV1 m_store{Infrastructure::LinuxFileSystemCalls::shared()};
    std::string m_grant;
};

} // namespace

// Follows one document through the whole path: authorize, persist, read back, reopen, and then two
// kinds of tampering with the file on disk.
TEST_F(OutputStore, WritesANewFileReadsItBackAndTheReopenerValidatesIt) {
    const EncodedDocumentV1 document = productDocumentOutputStoreSpreadsheet();
    const DocumentOutputAuthorizationV1 authorization = m_store.authorization(m_grant);
    EXPECT_EQ(authorization.targetGrantID, m_grant);
    EXPECT_EQ(m_store.journalState(authorization.journalEntryID)->kind, JournalCase::authorized);

    const PersistedDocumentV1 persisted = m_store.persist(persistRequest(authorization, "名单.xlsx", document));
    EXPECT_TRUE(persisted.isJournalOwned);
    EXPECT_EQ(persisted.contentDigest, document.contentDigest);
    // The committed state carries both the grant and the output identity, which is what later lets
    // the identity be resolved to a file.
    EXPECT_EQ(m_store.journalState(authorization.journalEntryID),
              (ProductDocumentOutputStoreV1::JournalState{JournalCase::committed, m_grant, persisted.outputIdentity}));

    EXPECT_EQ(namesIn(m_out), std::vector<std::string>{"名单.xlsx"}) << "no temporary file is left";
    EXPECT_EQ(contentOf(m_out + "/名单.xlsx"), text(document.bytes));
    struct stat st {};
    ASSERT_EQ(::stat((m_out + "/名单.xlsx").c_str(), &st), 0);
    // The process umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The file gets ordinary permissions rather than owner-only ones. With a umask of 022 the
    // result is 0644, and with 077 it is 0600.
    EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask);

    const PersistedDocumentPayloadV1 payload = m_store.readPersistedDocument(persisted.outputIdentity);
    EXPECT_EQ(payload, (PersistedDocumentPayloadV1{ExtractionOutputFormat::xlsx, document.bytes, document.contentDigest}));

    // The deleter does nothing because the store is a member of the fixture. The reopener needs a
    // shared pointer but must not destroy the store.
    auto store = std::shared_ptr<ProductDocumentOutputStoreV1>(&m_store, [](auto*) {});
    EffectBoundDocumentReopenerV1 reopener(store);
    DocumentResult result{1, persisted.outputIdentity, true, persisted.contentDigest, DocumentOpenability::notChecked};
    EXPECT_EQ(reopener.reopenAndValidate(result), DocumentOpenability::reopenValidated);

    // Read-back gives the bytes on disk now, with the digest recorded at persist time; the
    // reopener then sees the change.
    Infrastructure::Testing::writeFile(m_out + "/名单.xlsx", "changed");
    EXPECT_EQ(text(m_store.readPersistedDocument(persisted.outputIdentity).bytes), "changed");
    // The result still carries the digest from persist time, so the bytes now on disk no longer
    // match it.
    EXPECT_EQ(failureOf([&] { reopener.reopenAndValidate(result); }), "digestMismatch");

    EXPECT_EQ(failureOf([&] { m_store.readPersistedDocument("never-issued"); }), "outputNotJournalOwned");
    ASSERT_EQ(::unlink((m_out + "/名单.xlsx").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (m_out + "/名单.xlsx").c_str()), 0);
    // The identity is still journal-owned, so the refusal comes from opening the path: ELOOP is
    // what Linux reports when a final symbolic link may not be followed.
    EXPECT_EQ(failureOf([&] { m_store.readPersistedDocument(persisted.outputIdentity); }), errnoText(ELOOP))
        << "a link put in the document's place is not followed";
}

// A taken name fails with EEXIST, keeps the old content and ends the journal entry as failed.
TEST_F(OutputStore, ExistingNameIsNeverOverwritten) {
    Infrastructure::Testing::writeFile(m_out + "/a.xlsx", "old bytes");
    const auto authorization = m_store.authorization(m_grant);
    const auto request = persistRequest(authorization, "a.xlsx", productDocumentOutputStoreSpreadsheet());
    EXPECT_EQ(failureOf([&] { m_store.persist(request); }), errnoText(EEXIST));
    EXPECT_EQ(contentOf(m_out + "/a.xlsx"), "old bytes");
    EXPECT_EQ(namesIn(m_out), std::vector<std::string>{"a.xlsx"}) << "the temporary file is removed";
    EXPECT_EQ(m_store.journalState(authorization.journalEntryID)->kind, JournalCase::failed);
    // The same request now fails on its journal entry rather than with EEXIST, which shows the
    // entry is checked before the name. A retry needs a new authorization.
    EXPECT_EQ(failureOf([&] { m_store.persist(request); }), "outputNotJournalOwned") << "a failed entry is final";

    try {
        write(m_grant, "a.xlsx", productDocumentOutputStoreSpreadsheet());
    } catch (const std::system_error& error) {
        EXPECT_EQ(DocumentDiagnosticErrorSupportV1::stableErrorCode(error), "output-conflict");
        EXPECT_EQ(DocumentDiagnosticErrorSupportV1::rawErrno(error), EEXIST);
    }
}

// Covers what ties a request to its authorization: the overwrite flag, the grant, the journal
// entry and the single use.
TEST_F(OutputStore, AuthorizationsAreOneShotAndBoundToTheirGrant) {
    const auto document = productDocumentOutputStoreSpreadsheet();
    const auto authorization = m_store.authorization(m_grant);
    EXPECT_NE(m_store.authorization(m_grant).journalEntryID, authorization.journalEntryID);

    auto overwriting = persistRequest(authorization, "a.xlsx", document);
    // This refusal comes before the journal entry is touched. The entry stays authorized, and the
    // same authorization still writes "a.xlsx" further down.
    overwriting.noOverwrite = false;
    EXPECT_EQ(failureOf([&] { m_store.persist(overwriting); }), "unauthorizedTarget");
    EXPECT_EQ(m_store.journalState(authorization.journalEntryID)->kind, JournalCase::authorized) << "nothing changed";

    const std::string otherGrant = m_store.registerAuthorizedDirectory(m_out);
    EXPECT_NE(otherGrant, m_grant) << "registering a folder again gives a new grant";
    auto forOtherGrant = persistRequest(authorization, "a.xlsx", document);
    // The entry was issued for the first grant, so naming another grant is refused even though
    // both stand for the same folder.
    forOtherGrant.authorization.targetGrantID = otherGrant;
    EXPECT_EQ(failureOf([&] { m_store.persist(forOtherGrant); }), "outputNotJournalOwned");
    auto unknownEntry = persistRequest(authorization, "a.xlsx", document);
    unknownEntry.authorization.journalEntryID = "made-up";
    EXPECT_EQ(failureOf([&] { m_store.persist(unknownEntry); }), "outputNotJournalOwned");

    EXPECT_NO_THROW(m_store.persist(persistRequest(authorization, "a.xlsx", document)));
    // The name "b.xlsx" is free, so only the spent journal entry can cause this refusal.
    EXPECT_EQ(failureOf([&] { m_store.persist(persistRequest(authorization, "b.xlsx", document)); }), "outputNotJournalOwned");
    EXPECT_NO_THROW(write(otherGrant, "b.xlsx", document)) << "both grants of one folder are usable";
    EXPECT_EQ(namesIn(m_out), (std::vector<std::string>{"a.xlsx", "b.xlsx"}));

    EXPECT_EQ(failureOf([&] { m_store.authorization("unknown"); }), "unauthorizedTarget");
}

// Runs file names through persist and checks that a refused one leaves the folder, its parent and
// the journal as expected.
TEST_F(OutputStore, OutputNamesKeepTheFileNameRulesBeforeAnythingTouchesTheDisk) {
    // The failure field holds the text from failureOf, with "none" for a name that is accepted.
    struct Case {
        const char* name;
        std::string outputName;
        std::string failure;
    };
    // The escapes are split from the following "b" because a hex escape would take that letter as
    // another digit. The NUL case passes its length of 8, since a plain literal would end at the
    // NUL. The limit counts bytes, not characters: 250 + 5 makes 255 and passes, 251 + 5 makes 256
    // and fails. The CJK name has 83 characters of 3 bytes, 249, plus 6 for "n.xlsx", which is 255
    // again.
    const std::vector<Case> cases{
        {"parent escape", "../x.xlsx", "unauthorizedTarget"},
        {"slash", "a/b.xlsx", "unauthorizedTarget"},
        {"dot", ".", "unauthorizedTarget"},
        {"empty", "", "unauthorizedTarget"},
        {"leading dot", ".hidden.xlsx", "invalidOutputName"},
        {"line feed", "a\nb.xlsx", "invalidOutputName"},
        {"carriage return", "a\rb.xlsx", "invalidOutputName"},
        {"next line", "a\xC2\x85" "b.xlsx", "invalidOutputName"},
        {"line separator", "a\xE2\x80\xA8" "b.xlsx", "invalidOutputName"},
        {"paragraph separator", "a\xE2\x80\xA9" "b.xlsx", "invalidOutputName"},
        {"NUL", std::string("a\0b.xlsx", 8), "invalidOutputName"},
        {"not UTF-8", "a\xFF.xlsx", "invalidOutputName"},
        {"256 bytes", std::string(251, 'n') + ".xlsx", "invalidOutputName"},
        {"255 bytes", std::string(250, 'n') + ".xlsx", "none"},
        {"CJK 255 bytes", [] { std::string s; for (int i = 0; i < 83; ++i) s += "名"; return s + "n.xlsx"; }(), "none"},
        {"inner blanks and a tab", "my list\t1.xlsx", "none"},
    };
    for (const auto& c : cases) {
        // Each case needs its own authorization, because a refused name ends the entry as failed
        // and an accepted one commits it.
        const auto authorization = m_store.authorization(m_grant);
        const auto before = namesIn(m_out);
        EXPECT_EQ(failureOf([&] { m_store.persist(persistRequest(authorization, c.outputName, productDocumentOutputStoreSpreadsheet())); }), c.failure)
            << c.name;
        if (c.failure != "none") {
            EXPECT_EQ(namesIn(m_out), before) << c.name << ": nothing touched the disk";
            // The parent is checked as well, because "../x.xlsx" would land there if it were
            // joined to the folder path.
            EXPECT_EQ(namesIn(m_tmp.path()), std::vector<std::string>{"out"}) << c.name;
            // Unlike a request without noOverwrite, a bad name uses up the authorization.
            EXPECT_EQ(m_store.journalState(authorization.journalEntryID)->kind, JournalCase::failed) << c.name;
        }
    }
}

// Checks which folders and subfolder names can get a grant at all. A missing folder keeps its
// system error, while an existing non-folder or an empty path is an unauthorized target.
TEST_F(OutputStore, RegistrationRefusals) {
    Infrastructure::Testing::writeFile(m_tmp / "file.txt");
    EXPECT_EQ(failureOf([&] { m_store.registerAuthorizedDirectory(m_tmp / "file.txt"); }), "unauthorizedTarget");
    EXPECT_EQ(failureOf([&] { m_store.registerAuthorizedDirectory(m_tmp / "missing"); }), errnoText(ENOENT));
    EXPECT_EQ(failureOf([&] { m_store.registerAuthorizedDirectory(""); }), "unauthorizedTarget");

    // Blanks at either end, control characters, path parts and 256 bytes are refused here. These
    // names all give unauthorizedTarget, where a bad file name may give invalidOutputName.
    for (const std::string& name : std::vector<std::string>{"", " out", "out ", "out\n", "\tout", ".", "..", "a/b", "a\nb", std::string(256, 's')}) {
        EXPECT_EQ(failureOf([&] { m_store.registerOutputSubdirectory(name, m_grant); }), "unauthorizedTarget") << name;
    }
    EXPECT_EQ(failureOf([&] { m_store.registerOutputSubdirectory("out", "unknown"); }), "unauthorizedTarget");
    const std::string sub = m_store.registerOutputSubdirectory("导出 1", m_grant);
    // Subfolders go one level deep: a grant that is itself a subfolder cannot be the parent of
    // another.
    EXPECT_EQ(failureOf([&] { m_store.registerOutputSubdirectory("deeper", sub); }), "unauthorizedTarget");
    EXPECT_NO_THROW(m_store.registerOutputSubdirectory(".hidden", m_grant)) << "only file names keep the leading-dot rule";
}

TEST_F(OutputStore, SubfolderIsCreatedOnceAndNeverFollowedThroughALink) {
    const std::string sub = m_store.registerOutputSubdirectory("exports", m_grant);
    EXPECT_FALSE(Infrastructure::Testing::exists(m_out + "/exports")) << "registration does not create it";
    // The first write makes the folder, so a registered subfolder that is not used leaves no empty
    // folder behind.
    const auto persisted = write(sub, "a.xlsx", productDocumentOutputStoreSpreadsheet());
    EXPECT_EQ(namesIn(m_out + "/exports"), std::vector<std::string>{"a.xlsx"});
    EXPECT_EQ(m_store.readPersistedDocument(persisted.outputIdentity).bytes, productDocumentOutputStoreSpreadsheet().bytes);

    // Gone subfolder: reading back is refused as not owned, writing creates it again.
    fs::remove_all(m_out + "/exports");
    // The identity was committed, yet with the subfolder gone it gets the same answer as an
    // identity that was not issued.
    EXPECT_EQ(failureOf([&] { m_store.readPersistedDocument(persisted.outputIdentity); }), "outputNotJournalOwned");

    // A link to another folder in the subfolder's place.
    Infrastructure::Testing::makeFolder(m_tmp / "elsewhere");
    ASSERT_EQ(::symlink((m_tmp / "elsewhere").c_str(), (m_out + "/exports").c_str()), 0);
    // The link leads to a real, writable folder, so a store that followed it would succeed. The
    // empty "elsewhere" checked below shows that nothing went through.
    EXPECT_EQ(failureOf([&] { write(sub, "b.xlsx", productDocumentOutputStoreSpreadsheet()); }), "unauthorizedTarget");
    EXPECT_EQ(failureOf([&] { m_store.readPersistedDocument(persisted.outputIdentity); }), "unauthorizedTarget");
    EXPECT_TRUE(namesIn(m_tmp / "elsewhere").empty());

    // A file in its place.
    ASSERT_EQ(::unlink((m_out + "/exports").c_str()), 0);
    Infrastructure::Testing::writeFile(m_out + "/exports");
    // An ordinary file in the subfolder's place gives the same refusal as a link.
    EXPECT_EQ(failureOf([&] { write(sub, "b.xlsx", productDocumentOutputStoreSpreadsheet()); }), "unauthorizedTarget");
}

TEST_F(OutputStore, FollowsAMovedFolderButRefusesWhatTakesItsPlace) {
    // Moved: the held folder is followed.
    ASSERT_EQ(::rename(m_out.c_str(), (m_tmp / "moved").c_str()), 0);
    // The chosen path no longer exists at this point, so the write can only succeed through the
    // folder the store holds from registration.
    EXPECT_NO_THROW(write(m_grant, "a.xlsx", productDocumentOutputStoreSpreadsheet()));
    EXPECT_EQ(namesIn(m_tmp / "moved"), std::vector<std::string>{"a.xlsx"});

    // A link to another folder at the chosen path.
    Infrastructure::Testing::makeFolder(m_tmp / "other");
    ASSERT_EQ(::symlink((m_tmp / "other").c_str(), m_out.c_str()), 0);
    // The held folder still exists as "moved", but the path now leads to a different folder, and
    // that mismatch refuses the write.
    EXPECT_EQ(failureOf([&] { write(m_grant, "b.xlsx", productDocumentOutputStoreSpreadsheet()); }), "unauthorizedTarget");
    // A new folder at the chosen path.
    ASSERT_EQ(::unlink(m_out.c_str()), 0);
    Infrastructure::Testing::makeFolder(m_out);
    // Having the same path is not enough: this is a newly made folder, not the one that was
    // registered.
    EXPECT_EQ(failureOf([&] { write(m_grant, "b.xlsx", productDocumentOutputStoreSpreadsheet()); }), "unauthorizedTarget");
    EXPECT_TRUE(namesIn(m_out).empty());
    EXPECT_TRUE(namesIn(m_tmp / "other").empty());
    EXPECT_EQ(namesIn(m_tmp / "moved"), std::vector<std::string>{"a.xlsx"});

    // A link back to the folder itself is the same folder.
    ASSERT_EQ(::rmdir(m_out.c_str()), 0);
    ASSERT_EQ(::symlink((m_tmp / "moved").c_str(), m_out.c_str()), 0);
    // What counts is the folder the path leads to, so a link that ends at the registered folder is
    // accepted.
    EXPECT_NO_THROW(write(m_grant, "c.xlsx", productDocumentOutputStoreSpreadsheet()));

    // Gone: removed with everything in it.
    ASSERT_EQ(::unlink(m_out.c_str()), 0);
    fs::remove_all(m_tmp / "moved");
    // With the folder itself removed, the caller gets the system error ENOENT instead of a
    // document error.
    EXPECT_EQ(failureOf([&] { write(m_grant, "d.xlsx", productDocumentOutputStoreSpreadsheet()); }), errnoText(ENOENT));
}

// Two causes of a refused write are tried, missing permission and a read-only mount, and they must
// stay distinguishable as EACCES and EROFS.
TEST_F(OutputStore, ReadOnlyFolderRefusesAndLeavesNothing) {
    LQ_REQUIRE_ROOT("dropping to an unprivileged user and bind mounts need root");
    // An unprivileged writer in a folder owned by root.
    const int childResult = Infrastructure::Testing::runAsUnprivilegedUser([&] {
        try {
            write(m_grant, "a.xlsx", productDocumentOutputStoreSpreadsheet());
        } catch (const std::system_error& error) {
            // The error number is returned as the result because the write runs as another user
            // and the check is made outside. A write that succeeds returns 0.
            return error.code().value();
        }
        return 0;
    });
    // These two values are taken as a failure to run the writer at all, so they must not be
    // compared with EACCES.
    LQ_REQUIRE(childResult != -1 && childResult != 250, "cannot run as an unprivileged user");
    EXPECT_EQ(childResult, EACCES);
    EXPECT_TRUE(namesIn(m_out).empty());

    // A read-only mount of the folder.
    Infrastructure::Testing::makeFolder(m_tmp / "ro");
    LQ_REQUIRE_DONE(m_tmp.bindMount(m_out, m_tmp / "ro", true));
    // Registering a read-only folder works; the refusal comes only when a document is written.
    const std::string readOnly = m_store.registerAuthorizedDirectory(m_tmp / "ro");
    const auto authorization = m_store.authorization(readOnly);
    EXPECT_EQ(failureOf([&] { m_store.persist(persistRequest(authorization, "a.xlsx", productDocumentOutputStoreSpreadsheet())); }), errnoText(EROFS));
    EXPECT_EQ(m_store.journalState(authorization.journalEntryID)->kind, JournalCase::failed);
    // The bind mount shows the same folder as "out", so looking there also covers the mounted
    // path.
    EXPECT_TRUE(namesIn(m_out).empty());
}

// Fills a small file system for real, and then writes a small document to prove that the partial
// data was removed.
TEST_F(OutputStore, DiskFullLeavesNothing) {
    Infrastructure::Testing::makeFolder(m_tmp / "small");
    LQ_REQUIRE_ROOT("mounting needs root");
    LQ_REQUIRE_DONE(m_tmp.mountTmpfs(m_tmp / "small"));
    const std::string grant = m_store.registerAuthorizedDirectory(m_tmp / "small");
    Infrastructure::Testing::writeFile(m_tmp / "small/keep.txt", "keep");

    EncodedDocumentV1 big;
    big.format = ExtractionOutputFormat::txt;
    // 17 << 20 is 17,825,792 bytes, one MiB more than the whole file system can hold, so the write
    // must run out of space partway.
    big.bytes.assign(17u << 20, 'x'); // the tmpfs holds 16 MiB
    // The store does not compare this text with the bytes, so the request gets as far as the disk.
    big.contentDigest = "not-checked-by-the-store";
    try {
        write(grant, "big.txt", big);
        FAIL() << "a document larger than the disk was written";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOSPC);
        EXPECT_EQ(DocumentDiagnosticErrorSupportV1::stableErrorCode(error), "disk-full");
    }
    // The unrelated file written beforehand must survive the clean-up.
    EXPECT_EQ(namesIn(m_tmp / "small"), std::vector<std::string>{"keep.txt"});
    EXPECT_NO_THROW(write(grant, "small.xlsx", productDocumentOutputStoreSpreadsheet())) << "the space was given back";
}

TEST(OutputStoreFaults, AFailureAtAnyCallLeavesNoTemporaryFileAndNoPartialDocument) {
    const EncodedDocumentV1 document = productDocumentOutputStoreSpreadsheet();
    using Calls = TestSupport::ArmedLater<FakeFileSystemCalls>;
    // Even numbers give EIO and odd ones ENOSPC, so both errors occur across the runs.
    const auto eioOrEnospc = [](int n) { return n % 2 == 0 ? EIO : ENOSPC; };
    TestSupport::forEachFailingCall<Calls>(eioOrEnospc, [&](Calls& calls, int, TestSupport::FaultLoopOutcome& outcome) {
        // Each run gets a new folder, fake and store, so nothing from an earlier failure affects
        // the next one.
        TemporaryFolder tmp;
        const std::string out = tmp / "out";
        Infrastructure::Testing::makeFolder(out);
        Infrastructure::Testing::writeFile(out + "/other.xlsx", "other");
        ProductDocumentOutputStoreV1 store(calls);
        const std::string grant = store.registerAuthorizedDirectory(out);
        const auto authorization = store.authorization(grant);
        // Faults start only here. Registration and authorization must succeed first, because the
        // test is about calls made during persist.
        calls.arm();
        const std::string failure = failureOf([&] { store.persist(persistRequest(authorization, "a.xlsx", document)); });
        const auto names = namesIn(out);
        if (failure == "none") {
            // Success is accepted only if no failure was injected. A persist that met a failing
            // call and still reported success would be caught here.
            EXPECT_EQ(calls.failures(), 0);
            EXPECT_EQ(names, (std::vector<std::string>{"a.xlsx", "other.xlsx"}));
            EXPECT_EQ(contentOf(out + "/a.xlsx"), text(document.bytes));
            EXPECT_EQ(store.journalState(authorization.journalEntryID)->kind, JournalCase::committed);
            return;
        }
        // Tells the loop that this run was stopped by a fault and did not get through the whole
        // write.
        outcome.completed = false;
        SCOPED_TRACE(failure);
        EXPECT_EQ(names, std::vector<std::string>{"other.xlsx"}) << "nothing left behind";
        EXPECT_EQ(contentOf(out + "/other.xlsx"), "other");
        // A fault at any of these points ends the entry as failed, so it cannot stay authorized or
        // look committed.
        EXPECT_EQ(store.journalState(authorization.journalEntryID)->kind, JournalCase::failed);
    });
}

// A subfolder the store creates is synced into its parent before anything is written in it; when
// that sync fails, the empty subfolder goes again, so the next write creates and syncs it anew.
TEST(OutputStoreFaults, ACreatedSubfolderIsSyncedIntoItsParentOrRemoved) {
    const EncodedDocumentV1 document = productDocumentOutputStoreSpreadsheet();
    // Position of the parent's sync, counted from the start of persist. The first pass finds it
    // and the second uses it.
    std::optional<std::size_t> syncAt;
    // The order matters: the recording pass must run first, because the failing pass needs the
    // position it found.
    for (const bool failTheSync : {false, true}) {
        SCOPED_TRACE(failTheSync ? "failing the sync" : "recording");
        TemporaryFolder tmp;
        const std::string out = tmp / "out";
        Infrastructure::Testing::makeFolder(out);
        FakeFileSystemCalls calls;
        ProductDocumentOutputStoreV1 store(calls);
        const std::string sub = store.registerOutputSubdirectory("exports", store.registerAuthorizedDirectory(out));
        const auto authorization = store.authorization(sub);
        // Calls made by registration and authorization are counted out, so the search begins with
        // persist's own calls.
        const auto start = static_cast<std::size_t>(calls.calls());
        if (failTheSync) {
            ASSERT_TRUE(syncAt.has_value());
            // Both passes make the same calls during setup, so the offset still fits. If setup
            // made 5 calls and the sync had log index 9, the offset is 4 and the call to fail is 5
            // + 4 = 9.
            calls.failAt(static_cast<int>(start + *syncAt), EIO);
            EXPECT_EQ(failureOf([&] { store.persist(persistRequest(authorization, "a.xlsx", document)); }), errnoText(EIO));
            EXPECT_TRUE(namesIn(out).empty()) << "the unsynced subfolder is gone";
            continue;
        }
        store.persist(persistRequest(authorization, "a.xlsx", document));
        const std::vector<std::string> log = calls.log();
        // Searching from the recorded start keeps a folder made during setup from being mistaken
        // for the subfolder.
        const auto made = std::find(log.begin() + static_cast<long>(start), log.end(), "makeDirectoryAt");
        ASSERT_NE(made, log.end());
        // Ensures there is a next log entry before it is read below.
        ASSERT_NE(made + 1, log.end());
        EXPECT_EQ(*(made + 1), "fsync") << "the parent is synced right after the subfolder is made";
        syncAt = static_cast<std::size_t>(made + 1 - log.begin()) - start;
        EXPECT_EQ(namesIn(out + "/exports"), std::vector<std::string>{"a.xlsx"});
    }
}

// Four threads try to write the same new name, and exactly one may succeed. Twenty rounds with new
// names give the race several chances to show.
TEST(OutputStoreConcurrency, OneNameOneWinner) {
    TemporaryFolder tmp;
    const std::string out = tmp / "out";
    Infrastructure::Testing::makeFolder(out);
    ProductDocumentOutputStoreV1 store{Infrastructure::LinuxFileSystemCalls::shared()};
    const std::string grant = store.registerAuthorizedDirectory(out);

    for (int round = 0; round < 20; ++round) {
        const std::string name = "race-" + std::to_string(round) + ".xlsx";
        const auto shared = store.authorization(grant);
        std::vector<DocumentPersistRequestV1> requests;
        for (int i = 0; i < 4; ++i) {
            // Two writers share one authorization, two have their own.
            requests.push_back(persistRequest(i < 2 ? shared : store.authorization(grant), name, productDocumentOutputStoreSpreadsheet(std::to_string(i))));
        }
        // Every thread writes only its own element and the vector is not resized, so no lock is
        // needed.
        std::vector<std::string> failures(requests.size());
        // Holds the threads back until all four exist, so that they reach persist close together.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // The index is captured by value because the loop changes it while the threads run;
            // the rest is shared by reference and outlives the join.
            threads.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                failures[i] = failureOf([&] { store.persist(requests[i]); });
            });
        }
        go = true;
        // Joining makes the threads' results visible here, so the failures can be read without
        // further synchronisation.
        for (auto& thread : threads) thread.join();

        const auto winners = std::count(failures.begin(), failures.end(), "none");
        ASSERT_EQ(winners, 1) << round;
        const auto winner = static_cast<std::size_t>(std::find(failures.begin(), failures.end(), "none") - failures.begin());
        // The file must equal the winner's document in full, which rules out mixed content and a
        // loser replacing it afterwards.
        EXPECT_EQ(contentOf(out + "/" + name), text(requests[winner].encodedDocument.bytes));
        // Writers 0 and 1 share an entry, so at least one must find it already used. This holds
        // even if a writer with its own authorization wins the name, since only one of the two can
        // get as far as EEXIST.
        EXPECT_TRUE(failures[0] == "outputNotJournalOwned" || failures[1] == "outputNotJournalOwned")
            << "one authorization writes once";
        for (const auto& failure : failures) {
            EXPECT_TRUE(failure == "none" || failure == "outputNotJournalOwned" || failure == errnoText(EEXIST)) << failure;
        }
    }
    // Looking for the prefix at position 0 tests how each name begins, so a leftover file with
    // another kind of name would fail here.
    for (const auto& name : namesIn(out)) EXPECT_EQ(name.rfind("race-", 0), 0u) << name;
}
