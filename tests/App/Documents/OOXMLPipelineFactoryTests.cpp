// The assembled write-and-reopen pipeline over the real output store: every format is written,
// read back and validated; refusals of the store come through unchanged.

#include "App/Documents/DocumentPipelineV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "OOXMLTestSupport.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace LQBatchRename;
using namespace LQBatchRename::Testing;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::Testing::TemporaryFolder;

namespace {

// Runs the assembled pipeline against a real store in a temporary folder. Member order matters:
// m_pipeline is built from m_store, and members are initialised in the order they are declared.
class SupportedPipeline : public ::testing::Test {
protected:
    // The grant returned by the registration is what ties a request to the out folder, so it is
    // kept for request() to put into the spec.
    void SetUp() override {
        Infrastructure::Testing::makeFolder(m_tmp / "out");
        m_grant = m_store->registerAuthorizedDirectory(m_tmp / "out");
    }

    // The shared helper fills in a grant of its own, which this store did not issue. The request
    // is therefore unpacked into a copy, given the real grant and built again with the same rows.
    DocumentWriteRequest request(ExtractionOutputFormat format, const std::string& outputName) {
        auto built = extractionRequest(format, {"name", "path"}, {{"报告.txt", "/x/报告.txt"}, {"b", "/y/b"}}, "Sheet1", outputName);
        auto extraction = *built.asExtraction();
        extraction.spec.targetGrantID = m_grant;
        return DocumentWriteRequest::extraction(extraction.spec, extraction.rows);
    }

    TemporaryFolder m_tmp;
    std::shared_ptr<ProductDocumentOutputStoreV1> m_store = std::make_shared<ProductDocumentOutputStoreV1>(Infrastructure::LinuxFileSystemCalls::shared());
    std::string m_grant;
    // One store object fills all three roles, so the reopening step reads from the same store that
    // wrote the file.
    DocumentWriteAndReopenPipelineV1 m_pipeline = SupportedDocumentOutputPipelineFactoryV1::make(m_store, m_store, m_store);
};

} // namespace

TEST_F(SupportedPipeline, WritesAndValidatesEveryFormat) {
    // The upper-case extension in the docx name checks that the format match ignores case and that
    // the file keeps the name exactly as given.
    for (const auto& [format, name] : std::vector<std::pair<ExtractionOutputFormat, std::string>>{
             {ExtractionOutputFormat::xlsx, "名单.xlsx"}, {ExtractionOutputFormat::docx, "名单.DOCX"}, {ExtractionOutputFormat::txt, "名单.txt"}}) {
        const auto result = m_pipeline.writeAndValidate(request(format, name), nullptr, nullptr, true);
        EXPECT_EQ(result.openability, DocumentOpenability::reopenValidated) << name;
        EXPECT_TRUE(result.isJournalOwned);
        const auto payload = m_store->readPersistedDocument(result.outputIdentity);
        EXPECT_EQ(payload.format, format);
        // Compares the file on disk with what the store reads back, so a store that answered from
        // something other than the file would show up.
        EXPECT_EQ(Infrastructure::Testing::readFile(m_tmp / "out/" + name), text(payload.bytes));
    }
    // The text format has no header line, joins fields with two spaces and ends each line with CR
    // LF, the last one included.
    EXPECT_EQ(Infrastructure::Testing::readFile(m_tmp / "out/名单.txt"), "报告.txt  /x/报告.txt\r\nb  /y/b\r\n");
}

TEST_F(SupportedPipeline, StoreRefusalsComeThrough) {
    // This first write succeeds and puts a.xlsx in place, which the second write then runs into.
    m_pipeline.writeAndValidate(request(ExtractionOutputFormat::xlsx, "a.xlsx"), nullptr, nullptr, true);
    try {
        m_pipeline.writeAndValidate(request(ExtractionOutputFormat::xlsx, "a.xlsx"), nullptr, nullptr, true);
        FAIL() << "an existing document was replaced";
    } catch (const std::system_error& error) {
        // The collision arrives as the system error EEXIST, not wrapped in an adapter error, so a
        // caller can still tell it from the invalid name below.
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    try {
        m_pipeline.writeAndValidate(request(ExtractionOutputFormat::xlsx, "two\nlines.xlsx"), nullptr, nullptr, true);
        FAIL() << "a name with a line break was written";
    } catch (const DocumentAdapterErrorV1& error) {
        EXPECT_EQ(error, DocumentAdapterErrorV1::invalidOutputName());
    }
}
