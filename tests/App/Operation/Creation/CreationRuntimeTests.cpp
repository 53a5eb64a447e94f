// Batch creation end to end: the composed runtime (journal and evidence stores on disk), real
// folders, the creation planner, the engine, the creation adapter and the effect.

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Creation/CreationTestSupport.h"
#include "App/Operation/RuntimeTestSupport.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/SHA256.h"
#include "support/ManualMainExecutor.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace CreationTesting;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using Error = AppOperationRuntimeErrorV1;

// Turns plain names into the JSON array that the "importedNames" field takes. Order and repeats
// are kept, which the tests need: they ask for the same name twice and compare the outcomes by
// position.
JSONArray creationRuntimeStrings(const std::vector<std::string>& values) {
    JSONArray out;
    for (const auto& value : values) out.emplace_back(value);
    return out;
}

// Pads with zeros to five digits, as the files' sequence width of 5 does: 7 gives "00007", while
// 10000 fills the width and stays "10000". The buffer holds the longest 32-bit int, eleven
// characters with its sign, and the closing null.
std::string fiveDigits(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%05d", n);
    return buffer;
}

// Gives each test its own composed runtime, with the runtime's data and the work folder side by
// side under one root. A test calls preview and hands the projection to execute; whatever it
// changes on disk between the two calls makes the plan stale on purpose.
class CreationThroughRuntime : public ::testing::Test {
protected:
    CreationThroughRuntime() {
        // Large batches run on a memory file system when one can be mounted, so that the
        // journal's and the effect's syncs cost nothing; otherwise on the disk, only slower.
        makeFolder(temp / "fast");
        // The mount has to come before anything is made under the root, because a mount hides what
        // its mount point held before. Without the privilege to mount, the call fails, m_mounted
        // stays empty and the same paths lie on the ordinary disk.
        if (::mount("tmpfs", (temp / "fast").c_str(), "tmpfs", 0, "size=512m,mode=0755") == 0) {
            m_mounted = temp / "fast";
        }
        makeFolder(work);
        composition.emplace(AppOperationCompositionV1::make(RuntimeTesting::composedRuntimeOptions(root + "/data", mainExecutor)));
    }
    // The runtime goes first, since its data folder lies on the mounted file system. The lazy
    // detach then succeeds even if a descriptor there is still open. The members are destroyed
    // after this body, so the temporary folder still exists while the unmount runs.
    ~CreationThroughRuntime() override {
        composition.reset();
        if (m_mounted) ::umount2(m_mounted->c_str(), MNT_DETACH);
    }

    AppOperationRuntimeV1& runtime() { return *composition->runtime(); }

    AppOperationPreviewProjectionV1 preview(AppOperationFamilyV1 family, JSONObject spec, const std::string& folder) {
        AppOperationPreviewCommandV1 command;
        command.family = family;
        command.sources.push_back({"destination", folder, true});
        command.operationSpec = std::move(spec);
        return runtime().preview(command);
    }

    ResultEnvelopeV1 execute(const AppOperationPreviewProjectionV1& projection) {
        return RuntimeTesting::executePreviewed(runtime(), projection);
    }

    // Per item: the name created, or the failure code.
    static std::vector<std::string> outcomes(const ResultEnvelopeV1& envelope) {
        std::vector<std::string> out;
        for (const auto& item : envelope.items()) {
            // Any state other than committed counts as a failure. A committed item without a name
            // shows as "<no name>" and a failed one without a code as "failed:-", so a missing
            // value breaks the comparison instead of passing unseen.
            out.push_back(item.state() == ResultItemStateV1::committed ? item.finalName().value_or("<no name>")
                                                                       : "failed:" + item.errorCode().value_or("-"));
        }
        return out;
    }

    TemporaryFolder temp;
    // Declaration order matters here: root is built from temp and work from root, and the
    // constructor body uses all three. The executor stands before the composition, so it is
    // destroyed after it.
    const std::string root = temp / "fast";
    const std::string work = root + "/work";
    std::shared_ptr<Fakes::ManualMainExecutor> mainExecutor = std::make_shared<Fakes::ManualMainExecutor>();
    std::optional<AppOperationCompositionV1> composition;

private:
    // Holds a path only after a successful mount, which is how the destructor knows whether there
    // is something to detach.
    std::optional<std::string> m_mounted;
};

TEST_F(CreationThroughRuntime, TenThousandNumberedFilesAndFolders) {
    constexpr int count = 10'000;
    // Width 5 makes the names run from 文件00001.txt to 文件10000.txt. The folder batch further down
    // gives neither pattern nor width and is expected to use the default name with a bare number,
    // from 新建文件夹1 to 新建文件夹10000.
    const auto files = preview(AppOperationFamilyV1::createFiles,
                               {{"count", std::int64_t{count}}, {"namingPattern", "文件{序号}.txt"}, {"sequenceWidth", std::int64_t{5}}},
                               work);
    const auto fileResult = execute(files);
    // Folders go into a folder inside the chosen one that does not exist yet.
    const auto folders = preview(AppOperationFamilyV1::createFolders,
                                 {{"count", std::int64_t{count}}, {"creationDestinationPath", work + "/folders"}}, work);
    const auto folderResult = execute(folders);

    EXPECT_EQ(fileResult.state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(folderResult.state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);
    // The work folder also lists "folders", because the second batch has to make that destination
    // before it can fill it.
    Entries expectedFiles{{"folders", "dir"}}, expectedFolders;
    for (int i = 1; i <= count; ++i) {
        expectedFiles["文件" + fiveDigits(i) + ".txt"] = "";
        expectedFolders["新建文件夹" + std::to_string(i)] = "dir";
    }
    EXPECT_EQ(entriesOf(work), expectedFiles);
    EXPECT_EQ(entriesOf(work + "/folders"), expectedFolders);
    // The size is asserted first, so that the index in the next check cannot run past the end.
    ASSERT_EQ(outcomes(fileResult).size(), static_cast<std::size_t>(count));
    EXPECT_EQ(outcomes(fileResult)[count - 1], "文件10000.txt");
    // Created folders are offered for neither undo nor retry. The assertion stops at the first
    // wrong item, which spares the output up to ten thousand messages.
    for (const auto& item : folderResult.items()) ASSERT_FALSE(item.undoEligible() || item.retryEligible()) << item.itemID();
    EXPECT_TRUE(temporaryFilesIn(work).empty());
}

TEST_F(CreationThroughRuntime, RepeatedAndCollidingNamesAreNumberedAndNothingOnDiskIsTouched) {
    writeFile(work + "/报告.docx", "mine");
    writeFile(work + "/报告(2).docx", "mine too");
    // Both strings show the same word, but é is one code point (C3 A9) in the first and a plain e
    // followed by a combining accent (CC 81) in the second. As bytes they differ; the batch is
    // still expected to treat them as one name.
    const std::string composed = "R\xC3\xA9sum\xC3\xA9.txt";
    const std::string decomposed = "Re\xCC\x81sume\xCC\x81.txt";
    // Recording starts before the preview, so messages from planning are covered as well as those
    // from the run.
    Fakes::ScopedRecordingLog log;
    const auto projection = preview(AppOperationFamilyV1::createFiles,
                                    {{"kind", "other"},
                                     {"conflictPolicy", "automatic-rename"},
                                     {"templatePath", work + "/报告.docx"},
                                     {"importedNames", creationRuntimeStrings({"报告.docx", "报告.docx", "报告(1).docx", composed, decomposed})}},
                                    work);
    const auto result = execute(projection);

    // On disk the plain name and (2) are taken, so the first item gets (1) and the second, finding
    // (1) and (2) gone, gets (3). The third asks for 报告(1).docx, now used by the first, and a
    // suffix is added to that whole stem. The decomposed name collides with the composed one and
    // keeps its own spelling before the (1).
    EXPECT_EQ(outcomes(result), (std::vector<std::string>{"报告(1).docx", "报告(3).docx", "报告(1)(1).docx", composed,
                                                          "Re\xCC\x81sume\xCC\x81(1).txt"}));
    EXPECT_EQ(entriesOf(work), (Entries{{"报告.docx", "mine"},
                                        {"报告(2).docx", "mine too"},
                                        {"报告(1).docx", "mine"},
                                        {"报告(3).docx", "mine"},
                                        {"报告(1)(1).docx", "mine"},
                                        {composed, "mine"},
                                        {"Re\xCC\x81sume\xCC\x81(1).txt", "mine"}}));
    // Names and paths reach the creation log only as opaque labels.
    EXPECT_FALSE(log.messages(CreationOperationLog::category).empty());
    // The check above that something was logged gives these negative checks their meaning. "sum"
    // is the run of letters that both spellings of the accented name share, so one search covers
    // both.
    for (const std::string& clear : {std::string("报告"), std::string("sum"), work}) EXPECT_FALSE(log.anyMessageContains(clear, CreationOperationLog::category)) << clear;
}

TEST_F(CreationThroughRuntime, ANameOnDiskIsNeverOverwrittenEvenWhenItAppearsAfterThePreview) {
    writeFile(work + "/a.txt", "before the preview");
    const auto projection = preview(AppOperationFamilyV1::createFiles,
                                    {{"importedNames", creationRuntimeStrings({"a.txt", "b.txt", "c.txt"})}}, work);
    writeFile(work + "/b.txt", "after the preview");
    const auto result = execute(projection);

    EXPECT_EQ(outcomes(result), (std::vector<std::string>{"failed:conflict", "failed:conflict", "c.txt"}));
    EXPECT_EQ(entriesOf(work), (Entries{{"a.txt", "before the preview"}, {"b.txt", "after the preview"}, {"c.txt", ""}}));
    // Even though c.txt was created, the request cannot be undone. The call has to throw;
    // returning normally reaches ADD_FAILURE.
    try {
        runtime().undo(projection.request.requestID());
        ADD_FAILURE() << "undone";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind, Error::Case::undoUnavailable);
    }
    // Still three entries: the refused undo did not remove c.txt.
    EXPECT_EQ(entriesOf(work).size(), 3u);
}

TEST_F(CreationThroughRuntime, ATemplateIsCopiedByteExactIntoEveryItem) {
    // The odd length is no multiple of a usual buffer size, so the last partial block gets copied
    // too. Random bytes include zeros, which would cut the content short wherever it was handled
    // as a C string.
    std::string bytes(2 * 1024 * 1024 + 3, '\0');
    std::mt19937 random(11);
    for (char& c : bytes) c = static_cast<char>(random());
    writeFile(temp / "template.pptx", bytes);
    const auto projection = preview(AppOperationFamilyV1::createFiles,
                                    {{"kind", "pptx"}, {"count", std::int64_t{3}}, {"namingPattern", "幻灯片{序号}"},
                                     {"templatePath", temp / "template.pptx"}},
                                    work);
    // The copies must hold the bytes the template had at the preview, so a run that read the file
    // afresh would fail the digest check below.
    writeFile(temp / "template.pptx", "changed after the preview");
    const auto result = execute(projection);

    EXPECT_EQ(outcomes(result), (std::vector<std::string>{"幻灯片1.pptx", "幻灯片2.pptx", "幻灯片3.pptx"}));
    for (const auto& [name, content] : entriesOf(work)) {
        // Digests are compared so that a mismatch prints two short strings instead of megabytes of
        // binary.
        EXPECT_EQ(BatchRenameCore::sha256Hex(content), BatchRenameCore::sha256Hex(bytes)) << name;
    }
    EXPECT_TRUE(temporaryFilesIn(work).empty());
}

// A full disk: the items that do not fit fail with "disk-full"; every name that exists holds the
// whole template, and no temporary file is left.
TEST_F(CreationThroughRuntime, DiskFullLeavesNothingHalfWritten) {
    LQ_REQUIRE_ROOT("mounting a loop image needs root");
    const std::string small = temp / "small";
    makeFolder(small);
    // Forty copies of a 1 MiB template need 40 MiB, more than this small image is meant to hold,
    // so the disk fills partway through the batch.
    LQ_REQUIRE_DONE(temp.mountExt4Image(temp / "small.img", small, 16));
    std::string bytes(1024 * 1024, '\0');
    std::mt19937 random(5);
    for (char& c : bytes) c = static_cast<char>(random());
    writeFile(temp / "template.bin", bytes);

    const auto projection = preview(AppOperationFamilyV1::createFiles,
                                    {{"kind", "other"}, {"count", std::int64_t{40}}, {"namingPattern", "part{序号}.bin"},
                                     {"templatePath", temp / "template.bin"}},
                                    small);
    const auto result = execute(projection);

    std::set<std::string> created;
    int full = 0;
    for (const auto& outcome : outcomes(result)) {
        // Running out of space is the one failure accepted here; any other code fails the test.
        if (outcome == "failed:disk-full") ++full;
        else if (!outcome.starts_with("failed:")) created.insert(outcome);
        else ADD_FAILURE() << outcome;
    }
    // Both counts must be above zero, or the run did not cross the point where the disk fills and
    // proves nothing about it.
    EXPECT_GT(full, 0) << "the image is larger than expected";
    EXPECT_GT(created.size(), 0u);
    std::set<std::string> present;
    for (const auto& [name, content] : entriesOf(small)) {
        // Formatting an ext4 file system makes this folder, so it is no output of the batch.
        if (name == "lost+found") continue;
        present.insert(name);
        EXPECT_EQ(content.size(), bytes.size()) << name;
        EXPECT_TRUE(content == bytes) << name;
    }
    // Equality works both ways: a reported file that is absent fails, and so does an unreported
    // entry, such as a temporary file left behind.
    EXPECT_EQ(present, created);
}

} // namespace
} // namespace LQBatchRename
