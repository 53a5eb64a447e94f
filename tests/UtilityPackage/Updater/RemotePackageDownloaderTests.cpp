/*
 * Checks a downloader that fetches an update package into a cache folder, using a scripted fake
 * transport and a temporary folder on disk. A download writes to a hidden temporary name and takes
 * the final name only on success, so the tests look at folder listings and file contents as well
 * as at errors. The fixture scripts a good ten-byte answer, and each case changes only what it
 * needs before the download starts. Tables cover failed downloads, reuse of a cached package, and
 * the file name taken from the URL.
 */
#include "UtilityPackage/Updater/RemotePackageDownloader.h"

#include "support/TemporaryFolder.h"
#include "support/FakeStreamingDownloader.h"
#include "UtilityPackage/Updater/UpdateArchiveFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using Utility::RemotePackageDownloadError;
using Utility::RemotePackageDownloader;
using Case = RemotePackageDownloadError::Case;
using Outcome = Utility::BriscoDownloadResult::Outcome;
using namespace LQBatchRename::TestSupport;

// The query is part of the request but not of the file name, which is pkg.tar.gz.
constexpr const char* kURL = "https://updates.example/releases/pkg.tar.gz?channel=1";

class RemotePackageDownloaderTest : public ::testing::Test {
protected:
    // The test and the downloader share one fake, so a script changed after construction still
    // applies. The pieces hold 4 + 4 + 2 = 10 bytes, matching the announced length.
    RemotePackageDownloaderTest() : m_session(std::make_shared<FakeStreamingDownloader>()), m_downloader(m_session) {
        m_session->pieces = {"0123", "4567", "89"};
        m_session->contentLength = 10;
    }

    // Neither folder level is created here, so a plain download has to make both.
    fs::path cache() const { return fs::path(m_folder.path()) / "cache" / "update"; }

    // By default both callbacks are empty functions: no cached package can be verified, and
    // nothing cancels.
    fs::path download(std::int64_t expected, Utility::RemotePackageDownloading::CachedPackageCheck check = {},
                      Utility::RemotePackageDownloading::CancellationCheck cancelled = {}) {
        return m_downloader.downloadPackage(kURL, expected, cache(), check, cancelled);
    }

    TemporaryFolder m_folder;
    // Declared before the downloader, whose initializer reads it; members are built in the order
    // of declaration.
    std::shared_ptr<FakeStreamingDownloader> m_session;
    RemotePackageDownloader m_downloader;
};

TEST_F(RemotePackageDownloaderTest, DownloadsToATemporaryNameInTheNewCacheFolderThenRenames) {
    std::vector<std::set<std::string>> listingsDuringDownload;
    // The hook runs before each piece is delivered, so it sees the folder while the package is
    // still incomplete.
    m_session->beforePiece = [&](std::size_t) { listingsDuringDownload.push_back(treeListing(cache())); };

    const fs::path file = download(10);

    EXPECT_EQ(file, cache() / "pkg.tar.gz");
    EXPECT_EQ(readText(file), "0123456789");
    EXPECT_EQ(treeListing(cache()), (std::set<std::string>{"pkg.tar.gz"}));
    ASSERT_EQ(listingsDuringDownload.size(), 3u);
    for (const auto& listing : listingsDuringDownload) {
        // An ASSERT, because the next line dereferences begin(), which is invalid for an empty
        // listing.
        ASSERT_EQ(listing.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the temporary name open.
        EXPECT_EQ(listing.begin()->rfind(".pkg.tar.gz.download-", 0), 0u) << *listing.begin();
    }
    EXPECT_EQ(m_session->urls(), std::vector<std::string>{kURL});
}

// Progress is bytes received against the announced length, as they arrive.
TEST_F(RemotePackageDownloaderTest, ReportsTheBytesReceivedAgainstTheAnnouncedLength) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    m_downloader.downloadPackage(kURL, 10, cache(), {}, {},
                                 [&](std::uint64_t received, std::uint64_t expected) { reports.emplace_back(received, expected); });
    // The counts are running totals, not piece sizes: 4, then 4 + 4 = 8, then 8 + 2 = 10.
    EXPECT_EQ(reports, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 10}, {8, 10}, {10, 10}}));
}

struct FailedDownload {
    const char* name;
    // Runs on the fake after the fixture's defaults are set, so a row states only how it differs
    // from a good answer.
    std::function<void(FakeStreamingDownloader&)> script;
    std::int64_t expected;
    bool cancelDuringBody;
    Case error;
    // GoogleTest finds this through the argument's type and prints the row's name instead of its
    // raw bytes.
    friend void PrintTo(const FailedDownload& row, std::ostream* out) { *out << row.name; }
};

// Takes the parameter through WithParamInterface because the fixture is already a Test;
// TestWithParam would bring in a second Test base.
class FailedDownloads : public RemotePackageDownloaderTest, public ::testing::WithParamInterface<FailedDownload> {};

TEST_P(FailedDownloads, LeaveNoPartialPackageAndKeepTheOlderOne) {
    // The older package is in place before the download and no check is passed, so it cannot be
    // reused and the transport has to run.
    fs::create_directories(cache());
    std::ofstream(cache() / "pkg.tar.gz") << "older";
    GetParam().script(*m_session);
    bool cancel = false;
    // The flag turns on at index 1, after the transfer has begun, so the cancel has to be noticed
    // between pieces and not only at the start.
    if (GetParam().cancelDuringBody) m_session->beforePiece = [&](std::size_t index) { cancel = index == 1; };

    try {
        download(GetParam().expected, {}, [&] { return cancel; });
        // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
        FAIL() << "downloaded";
    } catch (const RemotePackageDownloadError& error) {
        EXPECT_EQ(error.kind, GetParam().error) << error.what();
    }
    // The only entry left is the older package, which shows that the temporary file was removed
    // and the final name was never written.
    EXPECT_EQ(treeListing(cache()), (std::set<std::string>{"pkg.tar.gz"}));
    EXPECT_EQ(readText(cache() / "pkg.tar.gz"), "older");
}

// Too large is found in two ways. Without an announced length, the pieces reach 8 bytes against 6
// expected; with one, the announced 10 already exceeds 9. An announced length below the expected
// one, such as 4 against 10, ends as an incomplete download instead.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedDownloads,
    ::testing::Values(
        FailedDownload{"NotFound", [](FakeStreamingDownloader& s) { s.statusCode = 404; }, 10, false,
                       Case::badServerResponse},
        FailedDownload{"Redirect", [](FakeStreamingDownloader& s) { s.statusCode = 302; }, 10, false,
                       Case::badServerResponse},
        FailedDownload{"ConnectionLost", [](FakeStreamingDownloader& s) { s.outcome = Outcome::failed; }, 10, false,
                       Case::downloadFailed},
        // Fewer bytes than announced are an incomplete download, whatever the transport says.
        FailedDownload{"ShortWithoutAnnouncedLength",
                       [](FakeStreamingDownloader& s) {
                           s.contentLength.reset();
                           s.pieces = {"0123"};
                       },
                       10, false, Case::incompleteDownload},
        FailedDownload{"ShortAnswerAnnouncedShort",
                       [](FakeStreamingDownloader& s) {
                           s.contentLength = 4;
                           s.pieces = {"0123"};
                       },
                       10, false, Case::incompleteDownload},
        FailedDownload{"ConnectionLostMidway",
                       [](FakeStreamingDownloader& s) {
                           // Four of the ten expected bytes make this incomplete, although the
                           // transport reports a failure. The ConnectionLost row has the same
                           // outcome but keeps all its pieces, and gives downloadFailed.
                           s.pieces = {"0123"};
                           s.outcome = Outcome::failed;
                       },
                       10, false, Case::incompleteDownload},
        FailedDownload{"Stalled", [](FakeStreamingDownloader& s) { s.outcome = Outcome::stalled; }, 10, false,
                       Case::downloadStalled},
        FailedDownload{"MoreBytesThanExpected", [](FakeStreamingDownloader& s) { s.contentLength.reset(); }, 6, false,
                       Case::packageTooLarge},
        FailedDownload{"AnnouncedMoreThanExpected", [](FakeStreamingDownloader&) {}, 9, false, Case::packageTooLarge},
        FailedDownload{"CancelledMidway", [](FakeStreamingDownloader&) {}, 10, true, Case::cancelled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemotePackageDownloaderTest, ANotFoundAnswerNamesItsStatus) {
    m_session->statusCode = 404;
    try {
        download(10);
        FAIL() << "downloaded";
    } catch (const RemotePackageDownloadError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "The update package could not be downloaded: the server answered with status 404.");
    }
}

struct CachedPackage {
    const char* name;
    std::string existing;
    std::int64_t expected;
    // Three answers are needed: verified, not verified, and no check passed at all. The last must
    // not count as verified.
    std::optional<bool> signatureVerifies; // none: no check given
    bool downloads;
    friend void PrintTo(const CachedPackage& row, std::ostream* out) { *out << row.name; }
};

class CachedPackages : public RemotePackageDownloaderTest, public ::testing::WithParamInterface<CachedPackage> {};

TEST_P(CachedPackages, AreUsedOnlyWithTheRightLengthAndAVerifiedSignature) {
    fs::create_directories(cache());
    std::ofstream(cache() / "pkg.tar.gz") << GetParam().existing;
    std::vector<fs::path> checked;
    Utility::RemotePackageDownloading::CachedPackageCheck check;
    // Without a value the check stays an empty function, which is how the downloader learns that
    // nobody can verify the file.
    if (GetParam().signatureVerifies) {
        check = [&](const fs::path& file) {
            checked.push_back(file);
            return *GetParam().signatureVerifies;
        };
    }

    const fs::path file = download(GetParam().expected, check);

    EXPECT_EQ(file, cache() / "pkg.tar.gz");
    // The number of requests tells reuse from download, since the returned path is the same in
    // both cases.
    EXPECT_EQ(m_session->urls().size(), GetParam().downloads ? 1u : 0u);
    EXPECT_EQ(readText(file), GetParam().downloads ? "0123456789" : GetParam().existing);
    // The signature is checked only after the length fits. "abc" has 3 bytes against 10 expected,
    // so the check is not called, though it would answer true.
    if (GetParam().signatureVerifies && GetParam().expected >= 1 &&
        GetParam().existing.size() == static_cast<std::size_t>(GetParam().expected))
        EXPECT_EQ(checked, std::vector<fs::path>{cache() / "pkg.tar.gz"});
    else
        EXPECT_TRUE(checked.empty());
}

// In the last row an empty file has exactly the expected length of 0, yet it is not reused. The
// download then accepts 10 bytes, so an expected length of 0 sets no upper limit.
INSTANTIATE_TEST_SUITE_P(
    Table, CachedPackages,
    ::testing::Values(CachedPackage{"RightLengthVerified", "abcdefghij", 10, true, false},
                      CachedPackage{"RightLengthNotVerified", "abcdefghij", 10, false, true},
                      CachedPackage{"RightLengthNoCheck", "abcdefghij", 10, std::nullopt, true},
                      CachedPackage{"OtherLength", "abc", 10, true, true},
                      CachedPackage{"NoExpectedLength", "", 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FileName {
    const char* name;
    std::string url;
    std::optional<std::string> expected; // none: refused
    friend void PrintTo(const FileName& row, std::ostream* out) { *out << row.name; }
};

class PackageFileNames : public ::testing::TestWithParam<FileName> {};

TEST_P(PackageFileNames, ComeFromTheLastPathComponentOrAreRefused) {
    if (GetParam().expected) {
        EXPECT_EQ(RemotePackageDownloader::packageFileName(GetParam().url), *GetParam().expected);
        // An accepted name ends the test here; the rest applies only to URLs that must be refused.
        return;
    }
    try {
        // The name is kept only for the failure message, to show what was wrongly accepted.
        const std::string name = RemotePackageDownloader::packageFileName(GetParam().url);
        FAIL() << "accepted as " << name;
    } catch (const RemotePackageDownloadError& error) {
        EXPECT_EQ(error.kind, Case::invalidPackageFileName);
    }
}

// Query and fragment go first, so the slashes in "?x=/y#z/w" do not count as path separators. The
// component is judged after decoding: "%2E%2E" becomes ".." and "%2F" a slash, and both are
// refused because they could lead out of the cache folder. A URL without a path gets a default
// name, while a lone slash is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, PackageFileNames,
    ::testing::Values(FileName{"Plain", "https://h.example/a/pkg.tar.gz", "pkg.tar.gz"},
                      FileName{"QueryAndFragmentDropped", "https://h.example/pkg.tgz?x=/y#z/w", "pkg.tgz"},
                      FileName{"TrailingSlashIgnored", "https://h.example/a/b/", "b"},
                      FileName{"EscapesDecoded", "https://h.example/a%20b.tgz", "a b.tgz"},
                      FileName{"NoPath", "https://h.example", "UtilityUpdatePackage"},
                      FileName{"NoPathWithQuery", "https://h.example?x=1", "UtilityUpdatePackage"},
                      FileName{"OnlySlash", "https://h.example/", std::nullopt},
                      FileName{"Dot", "https://h.example/a/.", std::nullopt},
                      FileName{"DotDot", "https://h.example/a/..", std::nullopt},
                      FileName{"EscapedDotDot", "https://h.example/a/%2E%2E", std::nullopt},
                      FileName{"EscapedSlash", "https://h.example/a%2Fb", std::nullopt},
                      FileName{"Hidden", "https://h.example/.pkg", std::nullopt},
                      FileName{"EscapedNul", "https://h.example/a%00b", std::nullopt},
                      FileName{"TooLong", "https://h.example/" + std::string(256, 'a'), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemotePackageDownloaderTest, ACacheFolderThatCannotBeMadeFailsBeforeDownloading) {
    // A plain file takes the place of the parent folder, so creating the folder below it fails
    // whatever rights the test runs with.
    std::ofstream(fs::path(m_folder.path()) / "cache") << "a file where the folder should be";
    try {
        download(10);
        FAIL() << "downloaded";
    } catch (const RemotePackageDownloadError& error) {
        EXPECT_EQ(error.kind, Case::fileOperationFailed);
    }
    // No request was made, so the folder is prepared before the transport is used.
    EXPECT_TRUE(m_session->urls().empty());
}

} // namespace
