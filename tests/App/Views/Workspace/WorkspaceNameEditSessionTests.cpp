/*
 * Checks the rules for editing a name in place, and the placing of the box, field and extension
 * shown for it. A session starts from a base name, an extension, the original name and a folder
 * flag. Keystrokes change its draft, and it then either cancels back to its origin or commits
 * through callbacks supplied by a host. The draft, last accepted, origin and committed texts
 * change at different moments, which is what the tests follow. RecordingHost logs the calls it
 * gets, so a refusal by the host can be told from a commit that never reached it.
 */
#include "App/Views/Workspace/WorkspaceNameEditSession.h"

#include "App/Workspace/WorkspaceFileRow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Outcome = WorkspaceNameEditSession::Outcome;

// The extension .txt differs from the one in the original name, so a restore shows whether the
// extension changed along with the base name.
WorkspaceNameEditSession::Start fileStart(std::string base = "report") {
    return {std::move(base), ".txt", "Original Photo.JPG", false};
}

// ---- keystrokes ---------------------------------------------------------------------------------

struct KeystrokeCase {
    const char* name;
    std::vector<std::string> typed; // the field's whole text after each keystroke
    std::string shown;              // the field after the last keystroke
    bool lastAccepted;
};

class NameEditKeystrokes : public ::testing::TestWithParam<KeystrokeCase> {};

TEST_P(NameEditKeystrokes, RefusedTextFallsBackToTheLastAcceptedOne) {
    const auto& c = GetParam();
    WorkspaceNameEditSession session(fileStart());
    // Overwritten by each keystroke, so a table row must type at least once for the checks below
    // to test the session.
    WorkspaceNameEditSession::Keystroke last;
    for (const auto& text : c.typed) last = session.keystroke(text);
    EXPECT_EQ(last.accepted, c.lastAccepted);
    EXPECT_EQ(last.text, c.shown);
    // After a refusal, the returned text, the last accepted text and the draft all agree, so the
    // refused characters remain in none of them.
    EXPECT_EQ(session.lastAcceptedBaseName(), c.shown);
    EXPECT_EQ(session.draftBaseName(), c.shown);
    EXPECT_EQ(session.originBaseName(), "report") << "the origin never follows keystrokes";
    EXPECT_EQ(session.committedBaseName(), "report");
}

// A refused first keystroke falls back to the starting name, a later one to the text accepted
// before it. In LeadingFullStopAfterEdits that is the empty string, accepted between x and .x. A
// full stop is refused at the front but accepted inside or at the end, as a. and a.b show.
INSTANTIATE_TEST_SUITE_P(
    Table, NameEditKeystrokes,
    ::testing::Values(KeystrokeCase{"SlashAfterLetter", {"a", "a/"}, "a", false},
                      KeystrokeCase{"LeadingFullStop", {"."}, "report", false},
                      KeystrokeCase{"LeadingFullStopAfterEdits", {"x", "", ".x"}, "", false},
                      KeystrokeCase{"InnerFullStop", {"a", "a.", "a.b"}, "a.b", true},
                      KeystrokeCase{"Backslash", {"a\\b"}, "report", false},
                      KeystrokeCase{"Colon", {"re:port"}, "report", false},
                      KeystrokeCase{"Quote", {"a", "a\""}, "a", false},
                      KeystrokeCase{"Bar", {"a|"}, "report", false},
                      KeystrokeCase{"Question", {"a?"}, "report", false},
                      KeystrokeCase{"Star", {"*"}, "report", false},
                      KeystrokeCase{"AngleBrackets", {"<a>"}, "report", false},
                      KeystrokeCase{"ControlCharacter", {"a\tb"}, "report", false},
                      KeystrokeCase{"Delete", {"a\x7f"}, "report", false},
                      KeystrokeCase{"EmptyIsAccepted", {""}, "", true},
                      KeystrokeCase{"ChineseAndSpaces", {"报告 2024"}, "报告 2024", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameEditSession, EscapeReturnsToTheOriginAfterManyKeystrokes) {
    WorkspaceNameEditSession session(fileStart());
    session.keystroke("r");
    session.keystroke("re");
    session.keystroke("re/"); // refused
    // Cancel goes back to the origin and not to re, the last accepted text, and it resets the
    // draft and the last accepted text as well.
    EXPECT_EQ(session.cancel(), "report");
    EXPECT_EQ(session.draftBaseName(), "report");
    EXPECT_EQ(session.lastAcceptedBaseName(), "report");
}

TEST(NameEditSession, FoldersCarryNoExtension) {
    // The folder flag overrides the extension passed in; if .2024 were kept, base name and
    // extension together would read album.2024.2024.
    WorkspaceNameEditSession session({"album.2024", ".2024", "album.2024", true});
    EXPECT_EQ(session.extension(), "");
}

TEST(NameEditSession, StartsFromThePreviewNameSplitLikeTheViewModel) {
    auto file = WorkspaceFileRow::planned("F", "summary.tar.gz", "/tmp/lq", false);
    // Makes the original name differ from the preview name: the session begins from the preview
    // and keeps this one for a restore.
    file.originalName = "IMG 1.JPG";
    // The split is at the last full stop, so .tar stays in the base name.
    EXPECT_EQ(WorkspaceNameEditSession::startFor(file),
              (WorkspaceNameEditSession::Start{"summary.tar", ".gz", "IMG 1.JPG", false}));
    // A full stop at the front starts no extension; splitting there would leave the base name
    // empty.
    const auto hidden = WorkspaceFileRow::planned("H", ".profile", "/tmp/lq", false);
    EXPECT_EQ(WorkspaceNameEditSession::startFor(hidden).baseName, ".profile");
    EXPECT_EQ(WorkspaceNameEditSession::startFor(hidden).extension, "");
    // For a folder the name is not split at all, so .2024 stays part of the base name.
    const auto folder = WorkspaceFileRow::planned("D", "album.2024", "/tmp/lq", true);
    EXPECT_EQ(WorkspaceNameEditSession::startFor(folder),
              (WorkspaceNameEditSession::Start{"album.2024", "", folder.originalName, true}));
}

TEST(NameEditSession, MayBeginOnlyInIdleRenameListsOnRowsNotExecuting) {
    struct Case {
        WorkspaceListKind kind;
        bool busy;
        WorkspaceRowStatus status;
        bool expected;
    };
    // Editing needs three things at once: a rename list, no work in progress, and a row that is
    // not executing. The first case meets them all, and the third, fourth and fifth each break
    // one. The second shows that an earlier failure does not bar a row from editing.
    const Case cases[] = {
        {WorkspaceListKind::rename, false, WorkspaceRowStatus::previewReady(), true},
        {WorkspaceListKind::rename, false, WorkspaceRowStatus::failed("rename-io-failure"), true},
        {WorkspaceListKind::rename, true, WorkspaceRowStatus::previewReady(), false},
        {WorkspaceListKind::rename, false, WorkspaceRowStatus::executing(), false},
        {WorkspaceListKind::attributes, false, WorkspaceRowStatus::previewReady(), false},
        {WorkspaceListKind::extract, false, WorkspaceRowStatus::awaitingPreview(), false},
        {WorkspaceListKind::create, false, WorkspaceRowStatus::awaitingPreview(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceNameEditSession::mayBegin(c.kind, c.busy, c.status), c.expected)
            << static_cast<int>(c.kind) << " busy " << c.busy << " " << c.status.taskListLabel();
    }
}

// ---- commits ------------------------------------------------------------------------------------

// A host that records what it was asked and answers as told.
struct RecordingHost {
    // Unset leaves the callback out of the answers, which is a different case from a callback that
    // returns false.
    std::optional<bool> commitAnswer = true;  // none: the answer is unset
    std::optional<bool> restoreAnswer = true; // none: the answer is unset
    std::vector<std::string> commits;
    int restores = 0;

    // Whether a callback exists is decided here, but its answer is read when it is called. The
    // host must therefore outlive the returned answers, and an answer that was set must stay set.
    WorkspaceNameEditSession::Answers answers() {
        WorkspaceNameEditSession::Answers a;
        if (commitAnswer) {
            a.commitBaseName = [this](const std::string& base) {
                // Logged before answering, so refused names appear in the list too.
                commits.push_back(base);
                return *commitAnswer;
            };
        }
        if (restoreAnswer) {
            a.restoreOriginalName = [this] {
                ++restores;
                return *restoreAnswer;
            };
        }
        return a;
    }
};

struct CommitCase {
    const char* name;
    std::optional<std::string> typed; // none: the text is left as it began
    std::optional<bool> commitAnswer;
    std::optional<bool> restoreAnswer;
    Outcome outcome;
    std::string shown;
    std::vector<std::string> commits;
    int restores;
    // Stays report unless the host took a new name or restored the original.
    std::string committedAfter;
    std::string extensionAfter;
};

class NameEditCommits : public ::testing::TestWithParam<CommitCase> {};

TEST_P(NameEditCommits, AnswerTheHostAndSettleTheTexts) {
    const auto& c = GetParam();
    RecordingHost host;
    host.commitAnswer = c.commitAnswer;
    host.restoreAnswer = c.restoreAnswer;
    WorkspaceNameEditSession session(fileStart());
    if (c.typed) {
        // If the text were refused here, the commit would judge the fallback instead. Outer blanks
        // pass as keystrokes and are trimmed only by the commit.
        ASSERT_TRUE(session.keystroke(*c.typed).accepted);
    }

    const auto result = session.commit(host.answers());

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.text, c.shown);
    // Compares the exact names passed, which shows that the host receives the trimmed text and is
    // not asked at all when nothing changed.
    EXPECT_EQ(host.commits, c.commits);
    EXPECT_EQ(host.restores, c.restores);
    EXPECT_EQ(session.committedBaseName(), c.committedAfter);
    EXPECT_EQ(session.extension(), c.extensionAfter);
    EXPECT_EQ(session.lastAcceptedBaseName(), c.shown);
    // A refusal or a declined restore keeps the field open so that the user can go on typing.
    const bool ends = c.outcome == Outcome::unchanged || c.outcome == Outcome::committed || c.outcome == Outcome::restored;
    EXPECT_EQ(result.endsEditing(), ends);
}

// Text is trimmed before it is judged, so a padded report counts as unchanged. Three blanks trim
// to nothing, which asks for a restore and not for a commit, and then both base name and extension
// come from Original Photo.JPG. A missing callback gives the same outcome as an answer of false,
// but the host logs no call.
INSTANTIATE_TEST_SUITE_P(
    Table, NameEditCommits,
    ::testing::Values(
        CommitCase{"Unchanged", std::nullopt, true, true, Outcome::unchanged, "report", {}, 0, "report", ".txt"},
        CommitCase{"UnchangedButPadded", "  report ", true, true, Outcome::unchanged, "report", {}, 0, "report", ".txt"},
        CommitCase{"ChangedAndTaken", "  summary ", true, true, Outcome::committed, "summary", {"summary"}, 0, "summary",
                   ".txt"},
        // Refused, the typed text stays in the field for editing.
        CommitCase{"ChangedAndRefused", "summary", false, true, Outcome::refused, "summary", {"summary"}, 0, "report", ".txt"},
        CommitCase{"NoCommitAnswer", "summary", std::nullopt, true, Outcome::refused, "summary", {}, 0, "report", ".txt"},
        CommitCase{"EmptyRestoresTheOriginal", "", true, true, Outcome::restored, "Original Photo", {}, 1, "Original Photo",
                   ".JPG"},
        CommitCase{"BlanksRestoreTheOriginal", "   ", true, true, Outcome::restored, "Original Photo", {}, 1,
                   "Original Photo", ".JPG"},
        CommitCase{"RestoreDeclined", "", true, false, Outcome::restoreDeclined, "", {}, 1, "report", ".txt"},
        CommitCase{"NoRestoreAnswer", "", true, std::nullopt, Outcome::restoreDeclined, "", {}, 0, "report", ".txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameEditSession, ATakenNameBecomesTheNewOriginSoReturnAgainWritesNothing) {
    RecordingHost host;
    WorkspaceNameEditSession session(fileStart());
    session.keystroke("summary");
    ASSERT_EQ(session.commit(host.answers()).outcome, Outcome::committed);
    EXPECT_EQ(session.originBaseName(), "summary");
    // The second commit compares summary with the new origin, finds no difference and does not ask
    // the host.
    EXPECT_EQ(session.commit(host.answers()).outcome, Outcome::unchanged);
    EXPECT_EQ(host.commits, std::vector<std::string>{"summary"});
}

TEST(NameEditSession, ARefusedCommitKeepsEditingUntilTheHostTakesAName) {
    RecordingHost host;
    host.commitAnswer = false;
    WorkspaceNameEditSession session(fileStart());
    session.keystroke("taken");
    ASSERT_EQ(session.commit(host.answers()).outcome, Outcome::refused);
    EXPECT_EQ(session.draftBaseName(), "taken");
    // Only a taken name moves the origin, so a cancel at this point would still go back to report.
    EXPECT_EQ(session.originBaseName(), "report");

    host.commitAnswer = true;
    session.keystroke("free");
    EXPECT_EQ(session.commit(host.answers()).outcome, Outcome::committed);
    EXPECT_EQ(host.commits, (std::vector<std::string>{"taken", "free"}));
}

TEST(NameEditSession, AFolderRestoresItsWholeOriginalName) {
    RecordingHost host;
    // A file with this original name would be split into album and .2024; the folder flag makes
    // the restore put it back whole.
    WorkspaceNameEditSession session({"renamed", "", "album.2024", true});
    session.keystroke("");
    const auto result = session.commit(host.answers());
    EXPECT_EQ(result.outcome, Outcome::restored);
    EXPECT_EQ(result.text, "album.2024");
    EXPECT_EQ(session.extension(), "");
}

// ---- editor frames ------------------------------------------------------------------------------

TEST(InlineNameEditorFrames, PlaceTheBoxFieldAndExtensionInTheColumn) {
    using Rect = WorkspaceInlineNameEditorFrames::Rect;
    struct Case {
        const char* name;
        int column, row, extensionText, field;
        // Each Rect gives x, y, width and height. The field is placed relative to the box, so a 22
        // high field in a 34 high box has y 6, while the box itself sits at 13 in a row of 60.
        Rect box, fieldRect, extension;
    };
    // M is the width kept for the extension, which ends 4 before the right edge of the column: 300
    // - 34 - 4 = 262. The box takes column - M - 12, here 254, and the field is 16 narrower, 238.
    // In the narrow column 10 - 4 - 12 is negative, so box and field are held at 1, and the
    // extension still counts from the right: 10 - 4 - 4 = 2.
    const Case cases[] = {
        // M = min(120, 30 + 4) = 34.
        {"ShortExtension", 300, 60, 30, 22, {4, 13, 254, 34}, {8, 6, 238, 22}, {262, 13, 34, 34}},
        // M = min(40, 84) = 40: a long extension takes at most 0.4 of the column.
        {"LongExtensionCapped", 100, 60, 80, 22, {4, 13, 48, 34}, {8, 6, 32, 22}, {56, 13, 40, 34}},
        // A folder: no text, M = 4.
        {"Folder", 300, 60, 0, 22, {4, 13, 284, 34}, {8, 6, 268, 22}, {292, 13, 4, 34}},
        // A low row keeps the box 2 from the top; a tall field is held to the box.
        {"LowRowTallField", 300, 30, 30, 50, {4, 2, 254, 34}, {8, 0, 238, 34}, {262, 2, 34, 34}},
        // A column narrower than the chrome keeps every part at least 1 wide.
        {"NarrowColumn", 10, 60, 30, 22, {4, 13, 1, 34}, {8, 6, 1, 22}, {2, 13, 4, 34}},
    };
    for (const auto& c : cases) {
        const auto frames = WorkspaceInlineNameEditorFrames::make(c.column, c.row, c.extensionText, c.field);
        EXPECT_EQ(frames.box, c.box) << c.name;
        EXPECT_EQ(frames.field, c.fieldRect) << c.name;
        EXPECT_EQ(frames.extension, c.extension) << c.name;
    }
}

} // namespace
} // namespace LQBatchRename
