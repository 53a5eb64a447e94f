/*
 * Checks the result cards shown after items are created or extracted, from the dialog type a
 * presentation selects down to single pixels. The fixture owns one shown window that serves as the
 * parent of the cards, and a string `ran` to which the recording closures append. Its two helpers
 * build a presentation, pass it through a factory and show the card, so a test starts with a card
 * it can click at once. Tests then send hover events or mouse clicks and read back `ran`,
 * geometry, texts or colours. Colours are read from a grab of the widget, so they test what is
 * painted and not just the state behind it.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceResultDialogs.h"

#include "App/Workspace/WorkspaceResultPresentations.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/SystemAppearance.h"
#include "support/QtTestApplication.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;

using CreationKind = WorkspaceCreationResultKind;
using ExtractionKind = WorkspaceExtractionResultKind;

// Sends the event straight to the widget, without moving the real cursor. sendEvent returns only
// after the widget's handlers have run, so a caller can check flags and pixels on its next line.
void workspaceResultDialogsHover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

// Paints the widget afresh for each call, so a change of state shows up without waiting for a
// repaint. The name has the form "#rrggbb" in lower case and carries no alpha, so expected colours
// must be written that way. The point counts image pixels, which match widget coordinates at a
// device pixel ratio of 1.
QString pixel(QWidget* widget, QPoint point) { return widget->grab().toImage().pixelColor(point).name(); }

// GoogleTest makes a new fixture for each test, so `ran` starts empty and no card is carried over
// from one test to the next.
class ResultDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object must exist before the first QWidget is built; Qt aborts
        // otherwise.
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(700, 500);
        window->show();
    }

    // Actions that write what ran into `ran`.
    WorkspaceResultDialogActions recordingActions() {
        // The order is positional: open, contact, dismiss. The semicolon after each word keeps
        // repeated or extra calls apart, so two opens read "open;open;" and an unwanted second
        // closure breaks an equality check.
        return {[this] { ran += "open;"; }, [this] { ran += "contact;"; }, [this] { ran += "dismiss;"; }};
    }

    // The count of items made is fixed at 3, which is why the summary text expected further down
    // begins with 成功3个 whatever the other counts are.
    WorkspaceResultCard* creation(CreationKind kind, std::int64_t failed = 0, std::int64_t notStarted = 0,
                                  std::optional<std::string> reason = std::nullopt) {
        auto* card = makeWorkspaceCreationResultDialog(
            WorkspaceCreationResultPresentation(kind, "/tmp/out", 3, failed, notStarted, reason), recordingActions(),
            window.get());
        // A child widget added to a window that is already visible stays hidden until it is shown
        // itself.
        card->show();
        return card;
    }

    // The counts are fixed at 5 made, 2 failed and 3 not run; the partial dialog's summary is
    // checked against exactly these.
    WorkspaceResultCard* extraction(ExtractionKind kind, std::optional<std::string> folder,
                                    std::optional<std::string> reason = std::nullopt) {
        auto* card = makeWorkspaceExtractionResultDialog(
            WorkspaceExtractionResultPresentation(kind, folder, 5, 2, 3, reason), recordingActions(), window.get());
        card->show();
        return card;
    }

    std::unique_ptr<QWidget> window;
    // Written by the recording closures, and by one test's own closure, in the order they run.
    std::string ran;
};

TEST_F(ResultDialogs, ThePresentationPicksTheDialog) {
    struct Case {
        const char* name;
        WorkspaceResultCard* card;
        const char* identifier;
        const char* label;
    };
    // The cards are built while this array is initialised and then exist side by side in the
    // window. Rows 3 and 1 are picked by position after the loop, so a new row belongs at the end
    // unless those indexes change too.
    const Case cases[] = {
        {"creation success", creation(CreationKind::success), "creation-success-dialog", "新建成功"},
        {"creation failure", creation(CreationKind::failure, 3, 0, "磁盘已满"), "creation-failure-dialog", "新建失败"},
        {"extraction success", extraction(ExtractionKind::success, "/tmp/out"), "extraction-success-dialog", "提取成功"},
        {"extraction partial", extraction(ExtractionKind::partial, "/tmp/out"), "extraction-partial-dialog", "处理完成"},
        {"extraction failure", extraction(ExtractionKind::failure, std::nullopt, "无法写入"), "extraction-failure-dialog",
         "提取失败"},
        // Some items made, one refused: headed as done, not as a success.
        {"creation with a failure", creation(CreationKind::success, 1, 0, "命名冲突"), "creation-success-dialog",
         "处理完成"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.card->objectName(), c.identifier) << c.name;
        EXPECT_EQ(c.card->accessibleName(), QString::fromUtf8(c.label)) << c.name;
        EXPECT_EQ(c.card->size(), QSize(340, 266)) << c.name;
        // The band fills the bottom of the card: 174 + 92 = 266, the card's full height.
        EXPECT_EQ(c.card->actionBand()->geometry(), QRect(0, 174, 340, 92)) << c.name;
        EXPECT_EQ(c.card->closeButton()->geometry(), QRect(11, 11, 22, 22)) << c.name;
        EXPECT_EQ(c.card->closeButton()->accessibleName(), QString::fromUtf8("关闭")) << c.name;
    }
    // The partial dialog gets the counts and the folder from the presentation.
    auto* partial = qobject_cast<WorkspaceExtractionPartialDialog*>(cases[3].card);
    // qobject_cast gives null when the factory made another type; stopping here keeps the lines
    // below from dereferencing it.
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->summaryText(), "成功5个，失败2个，未执行3个");
    EXPECT_EQ(partial->summaryLabel()->text(), QString::fromUtf8("成功5个，失败2个，未执行3个"));
    EXPECT_TRUE(partial->canOpenExportFolder());
    auto* creationFailure = qobject_cast<WorkspaceCreationFailureDialog*>(cases[1].card);
    ASSERT_NE(creationFailure, nullptr);
    EXPECT_EQ(creationFailure->reasonLabel()->text(), QString::fromUtf8("磁盘已满"));
}

TEST_F(ResultDialogs, EachButtonCallsItsOwnClosureOnly) {
    struct Case {
        const char* name;
        // A function and not a button, so that the card is built only when its row runs, after
        // `ran` has been cleared.
        std::function<QAbstractButton*()> button;
        const char* expected;
    };
    const Case cases[] = {
        {"creation success open folder",
         [&] { return qobject_cast<WorkspaceCreationSuccessDialog*>(creation(CreationKind::success))->openFolderButton(); },
         "open;"},
        {"creation success close", [&] { return creation(CreationKind::success)->closeButton(); }, "dismiss;"},
        {"creation failure cancel",
         [&] { return qobject_cast<WorkspaceCreationFailureDialog*>(creation(CreationKind::failure))->cancelButton(); },
         "dismiss;"},
        {"creation failure contact",
         [&] { return qobject_cast<WorkspaceCreationFailureDialog*>(creation(CreationKind::failure))->contactButton(); },
         "contact;"},
        {"creation failure close", [&] { return creation(CreationKind::failure)->closeButton(); }, "dismiss;"},
        {"extraction success open folder",
         [&] {
             return qobject_cast<WorkspaceExtractionSuccessDialog*>(extraction(ExtractionKind::success, "/tmp/out"))
                 ->openFolderButton();
         },
         "open;"},
        {"extraction failure cancel",
         [&] {
             return qobject_cast<WorkspaceExtractionFailureDialog*>(extraction(ExtractionKind::failure, std::nullopt))
                 ->cancelButton();
         },
         "dismiss;"},
        {"extraction failure contact",
         [&] {
             return qobject_cast<WorkspaceExtractionFailureDialog*>(extraction(ExtractionKind::failure, std::nullopt))
                 ->contactButton();
         },
         "contact;"},
        {"extraction partial open folder",
         [&] {
             return qobject_cast<WorkspaceExtractionPartialDialog*>(extraction(ExtractionKind::partial, "/tmp/out"))
                 ->openFolderButton();
         },
         "open;"},
        {"extraction partial close without a folder",
         [&] { return extraction(ExtractionKind::partial, std::nullopt)->closeButton(); }, "dismiss;"},
    };
    for (const auto& c : cases) {
        // Without this, the text left by the previous row would still be there and the comparison
        // would fail.
        ran.clear();
        QAbstractButton* button = c.button();
        ASSERT_NE(button, nullptr) << c.name;
        QTest::mouseClick(button, Qt::LeftButton);
        // Comparing the whole string shows both that the right closure ran once and that no other
        // one ran with it.
        EXPECT_EQ(ran, c.expected) << c.name;
    }
}

TEST_F(ResultDialogs, AClosureThatRemovesTheCardIsSafe) {
    // The caller clears its result in the closure, which deletes the card under the click.
    QPointer<WorkspaceResultCard> card = makeWorkspaceCreationResultDialog(
        WorkspaceCreationResultPresentation(CreationKind::success, "/tmp/out", 1, 0, 0, std::nullopt),
        {{}, {}, [&] {
             ran += "dismiss;";
             // The card goes away while the click is still being delivered to its close button, so
             // code that runs after the closure returns must not touch the card or its children.
             // The lambda reads `card` by reference, which works because the click comes after the
             // assignment.
             delete card.data();
         }},
        window.get());
    card->show();
    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    EXPECT_EQ(ran, "dismiss;");
    // A QPointer turns null when its object is destroyed, which proves that the deletion took
    // place inside the click.
    EXPECT_TRUE(card.isNull());
}

TEST_F(ResultDialogs, PartialDialogWithoutAFolderCannotBeUsedOrHovered) {
    auto* dialog = qobject_cast<WorkspaceExtractionPartialDialog*>(extraction(ExtractionKind::partial, std::nullopt));
    ASSERT_NE(dialog, nullptr);
    auto* button = dialog->openFolderButton();
    EXPECT_FALSE(dialog->canOpenExportFolder());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->accessibleDescription(), QString::fromUtf8("导出文件夹不可用，请关闭提示"));
    // Four pixels below the top edge, at mid width: this samples the button's fill and stays clear
    // of its text.
    const QPoint probe(button->width() / 2, 4);
    EXPECT_EQ(pixel(button, probe), "#bfc8f2");
    // The event is sent although the button is disabled, so the dialog has to leave its flag, fill
    // and cursor alone by itself.
    workspaceResultDialogsHover(button, true);
    EXPECT_FALSE(dialog->isButtonHovered());
    EXPECT_EQ(pixel(button, probe), "#bfc8f2");
    EXPECT_NE(button->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(button, Qt::LeftButton);
    // A click on the disabled button reaches no closure; the user can still leave through the
    // close button.
    EXPECT_EQ(ran, "");

    // Nothing in this test creates /gone/. A folder named by the presentation is enough to enable
    // the button.
    auto* usable = qobject_cast<WorkspaceExtractionPartialDialog*>(extraction(ExtractionKind::partial, "/gone/"));
    ASSERT_NE(usable, nullptr);
    EXPECT_TRUE(usable->openFolderButton()->isEnabled());
    EXPECT_EQ(usable->openFolderButton()->accessibleDescription(), QString::fromUtf8("打开导出文件夹"));
    EXPECT_EQ(pixel(usable->openFolderButton(), probe), "#6178ff");
    workspaceResultDialogsHover(usable->openFolderButton(), true);
    EXPECT_TRUE(usable->isButtonHovered());
    EXPECT_EQ(pixel(usable->openFolderButton(), probe), "#536ceb");
    EXPECT_EQ(usable->openFolderButton()->cursor().shape(), Qt::PointingHandCursor);
    workspaceResultDialogsHover(usable->openFolderButton(), false);
    EXPECT_FALSE(usable->isButtonHovered());
}

TEST_F(ResultDialogs, CloseCircleFollowsTheDialogsHoverFlag) {
    auto* card = creation(CreationKind::success);
    auto* close = card->closeButton();
    const QPoint centre(11, 11 - 5); // inside the circle, clear of the cross
    EXPECT_FALSE(card->isCloseButtonHovered());
    // The colour is tested before, during and after the hover, so a fill that stays in its hovered
    // state is caught as well as one that never changes.
    EXPECT_EQ(pixel(close, centre), "#ff615c");
    workspaceResultDialogsHover(close, true);
    EXPECT_TRUE(card->isCloseButtonHovered());
    EXPECT_EQ(pixel(close, centre), "#f1534f");
    workspaceResultDialogsHover(close, false);
    EXPECT_FALSE(card->isCloseButtonHovered());
    EXPECT_EQ(pixel(close, centre), "#ff615c");
    // The corner of the 22-point square is outside the circle yet still a hit.
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(1, 1));
    // The point (1, 1) is about 14.1 away from the centre (11, 11), beyond the circle's radius of
    // 11, and the click must still dismiss.
    EXPECT_EQ(ran, "dismiss;");
}

TEST_F(ResultDialogs, PressingDarkensAndShrinksTheButtonWhetherHoveredOrNot) {
    auto* dialog = qobject_cast<WorkspaceCreationSuccessDialog*>(creation(CreationKind::success));
    auto* button = dialog->openFolderButton();
    const QPoint inner(button->width() / 2, 4);
    // Column 0 belongs to the button at full scale only, which makes this point a probe for the
    // shrinking.
    const QPoint edge(0, button->height() / 2);
    const QString background = button->palette().color(button->backgroundRole()).name();
    for (const bool hovered : {false, true}) {
        workspaceResultDialogsHover(button, hovered);
        QTest::mousePress(button, Qt::LeftButton);
        // The scale changes at once, while the fill eases. For the 130-wide button, 0.98 gives
        // 127.4, which leaves 1.3 free on each side.
        EXPECT_EQ(button->look().scale, 0.98) << hovered;
        // The press eases out over 80 ms: still the released fill at its start, the pressed one at its end.
        QVariantAnimation* transition = button->pressTransition();
        // The transition must be running before its time is set by hand below. Driving it with
        // setCurrentTime makes the checks independent of how fast the machine is.
        ASSERT_EQ(transition->state(), QAbstractAnimation::Running) << hovered;
        EXPECT_EQ(transition->duration(), 80);
        EXPECT_EQ(transition->easingCurve().type(), QEasingCurve::OutCubic);
        EXPECT_EQ(pixel(button, inner), hovered ? "#536ceb" : "#6178ff") << hovered;
        transition->setCurrentTime(40);
        // OutCubic at half time gives 1 - 0.5³ = 0.875, which lies inside these bounds; a linear
        // curve would give exactly 0.5 and fail.
        EXPECT_GT(button->pressAmount(), 0.5) << hovered;
        EXPECT_LT(button->pressAmount(), 1.0) << hovered;
        transition->setCurrentTime(80);
        EXPECT_EQ(button->pressAmount(), 1.0) << hovered;
        // The pressed fill is the same in both passes: hovering changes only the colour the press
        // starts from and returns to.
        EXPECT_EQ(pixel(button, inner), "#4f63d6") << hovered;
        // The leading edge moves in by 1.3: its first column shows only what lies behind the button.
        EXPECT_EQ(pixel(button, edge), background) << hovered;
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_EQ(button->look().scale, 1.0) << hovered;
        // The release is animated as well, and its time also runs forward: at 80 ms the amount has
        // come down to 0.
        transition->setCurrentTime(80);
        EXPECT_EQ(button->pressAmount(), 0.0) << hovered;
        EXPECT_EQ(pixel(button, inner), hovered ? "#536ceb" : "#6178ff") << hovered;
        EXPECT_NE(pixel(button, edge), background) << hovered;
    }
    // The loop presses and releases twice, and each release over the button counts as one click.
    EXPECT_EQ(ran, "open;open;");
}

// Reports a default state whatever the desktop is set to, so the reduced motion in the next test
// comes from the preference passed there and not from the machine.
class FixedSystemAppearance final : public SystemAppearance {
public:
    SystemAppearanceState current() const override { return {}; }
};

TEST_F(ResultDialogs, ReducedMotionPressesAtOnce) {
    FixedSystemAppearance appearance;
    // The theme environment is put on the window before the card is made, so the card is built in
    // a window that already asks for reduced motion.
    new DesignThemeEnvironment(*window, appearance, DesignThemePreference::system, DesignMotionPreference::reduced);
    auto* dialog = qobject_cast<WorkspaceExtractionSuccessDialog*>(extraction(ExtractionKind::success, "/tmp/out"));
    auto* button = dialog->openFolderButton();
    QTest::mousePress(button, Qt::LeftButton);
    // With no transition running, the press amount must jump to 1 without any call to
    // setCurrentTime, and back to 0 on release.
    EXPECT_NE(button->pressTransition()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(button->pressAmount(), 1.0);
    EXPECT_EQ(pixel(button, QPoint(button->width() / 2, 4)), "#4f63d6");
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(button->pressAmount(), 0.0);
    EXPECT_EQ(ran, "open;");
}

TEST_F(ResultDialogs, ActionBandCentresItsItems) {
    // Only the button: centred in the 92-high band.
    auto* plain = qobject_cast<WorkspaceCreationSuccessDialog*>(creation(CreationKind::success));
    // With no failed and no unstarted items there is nothing to sum up, so the label is not
    // created at all; callers must expect null.
    EXPECT_EQ(plain->summaryLabel(), nullptr);
    // Worked out, the button sits at x = 105 and y = 30.
    EXPECT_EQ(plain->openFolderButton()->geometry(), QRect((340 - 130) / 2, (92 - 32) / 2, 130, 32));

    // With the summary: the line 8 above the button, the pair centred, the card the same size.
    auto* mixed = qobject_cast<WorkspaceCreationSuccessDialog*>(creation(CreationKind::success, 1, 2, "权限不足"));
    ASSERT_NE(mixed->summaryLabel(), nullptr);
    // The reason is repeated in brackets after the failed count and after the unstarted count.
    EXPECT_EQ(mixed->summaryLabel()->text(), QString::fromUtf8("成功3个，失败1个（权限不足），未开始2个（权限不足）"));
    const QRect summary = mixed->summaryLabel()->geometry();
    const QRect button = mixed->openFolderButton()->geometry();
    // QRect::bottom() is top + height - 1, so the extra 1 is taken off to get the true gap.
    EXPECT_EQ(button.top() - summary.bottom() - 1, 8);
    // The space above the summary should equal the space below the button. The tolerance of 1
    // allows for an odd remainder that cannot be split evenly.
    EXPECT_NEAR(summary.top(), 92 - button.bottom() - 1, 1);
    EXPECT_EQ(mixed->size(), QSize(340, 266));

    // A failure without a reason: cancel and contact alone, 20 apart, the row centred.
    auto* failure = qobject_cast<WorkspaceCreationFailureDialog*>(creation(CreationKind::failure, 3, 0, ""));
    EXPECT_EQ(failure->reasonLabel(), nullptr);
    const QRect cancel = failure->cancelButton()->geometry();
    const QRect contact = failure->contactButton()->geometry();
    EXPECT_EQ(cancel.size(), QSize(116, 32));
    EXPECT_EQ(contact.size(), QSize(164, 32));
    EXPECT_EQ(contact.left() - cancel.right() - 1, 20);
    // The row is 116 + 20 + 164 = 300 wide, which leaves 20 on each side of the 340-wide card.
    EXPECT_EQ(cancel.left(), (340 - 116 - 20 - 164) / 2);
    EXPECT_EQ(cancel.top(), (92 - 32) / 2);
}

TEST_F(ResultDialogs, ReasonLinesShowTextAsGivenAndLongOnesStopAtTwoLines) {
    // (The presentation trims its reason; the dialog itself shows what it is given.)
    auto* spaces = new WorkspaceExtractionFailureDialog(std::string("   "), {}, {}, window.get());
    // Text made only of spaces still counts as a reason here and gets its label, unchanged.
    ASSERT_NE(spaces->reasonLabel(), nullptr);
    EXPECT_EQ(spaces->reasonLabel()->text(), QStringLiteral("   "));

    std::string longReason;
    // Eight characters repeated 60 times make 480, far more than two lines of a 340-wide card can
    // hold.
    for (int i = 0; i < 60; ++i) longReason += "无法写入导出文件";
    auto* dialog =
        qobject_cast<WorkspaceExtractionFailureDialog*>(extraction(ExtractionKind::failure, std::nullopt, longReason));
    const QString shown = dialog->reasonLabel()->text();
    // The line break is part of the label's text, so one line feed means exactly two lines; the
    // ellipsis at the end marks the cut.
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(dialog->size(), QSize(340, 266));
    // The buttons stay inside the band.
    EXPECT_LE(dialog->cancelButton()->geometry().bottom(), 91);
    // Positions are relative to the 92-high band, whose rows run from 0 to 91. A long reason may
    // push neither the label out at the top nor the buttons out at the bottom.
    EXPECT_GE(dialog->reasonLabel()->geometry().top(), 0);

    auto* partial = qobject_cast<WorkspaceExtractionPartialDialog*>(extraction(ExtractionKind::partial, "/tmp/", ""));
    EXPECT_EQ(partial->reasonLabel(), nullptr);
}

TEST_F(ResultDialogs, ThePicturesAreOurOwnAndDrawnInTheBand) {
    const char* names[] = {"CreationSuccessTitle",          "CreationSuccessIllustration",  "CreationFailureTitle",
                           "CreationFailureIllustration",   "ExtractionSuccessTitle",       "ExtractionSuccessIllustration",
                           "ExtractionFailureTitle",        "ExtractionFailureIllustration", "ExtractionPartialTitle",
                           "ExtractionPartialIllustration"};
    // Looks up each asset name on its own, so a missing picture is reported by name even if no
    // dialog is drawn with it here.
    for (const char* name : names) EXPECT_FALSE(designAssetPath(name).isEmpty()) << name;

    auto* card = creation(CreationKind::success);
    const QImage image = card->grab().toImage();
    // The band's own colour at its edge, the illustration's colours in its middle.
    EXPECT_EQ(image.pixelColor(330, 100).name(), "#f7f7f8");
    int drawn = 0;
    // Takes 40 samples, x = 70 to 265 in steps of 5, at a height above the action band, and counts
    // those that differ from the band's colour. Asking for more than 10 leaves room for gaps in
    // the drawing.
    for (int x = 70; x < 270; x += 5) drawn += image.pixelColor(x, 100).name() != QLatin1String("#f7f7f8");
    EXPECT_GT(drawn, 10);
    // The white action band below.
    EXPECT_EQ(image.pixelColor(20, 200).name(), "#ffffff");
}

TEST_F(ResultDialogs, ScreenshotSheet) {
    struct Shot {
        const char* file;
        WorkspaceResultCard* card;
    };
    const Shot shots[] = {
        {"creation-success.png", creation(CreationKind::success)},
        {"creation-success-mixed.png", creation(CreationKind::success, 1, 2, "权限不足")},
        {"creation-failure.png", creation(CreationKind::failure, 3, 0, "目标文件夹不可写")},
        {"extraction-success.png", extraction(ExtractionKind::success, "/tmp/out")},
        {"extraction-failure.png", extraction(ExtractionKind::failure, std::nullopt, "导出文件无法写入")},
        {"extraction-partial.png", extraction(ExtractionKind::partial, "/tmp/out", "部分文件已被移走")},
        {"extraction-partial-no-folder.png", extraction(ExtractionKind::partial, std::nullopt)},
    };
    for (const auto& shot : shots) {
        const QImage image = shot.card->grab().toImage();
        // A grab is measured in device pixels: at a ratio of 2 it is 680 × 532, and dividing gives
        // 340 × 266 again.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(340, 266)) << shot.file;
        EXPECT_TRUE(image.save(Testing::screenshotPath(QStringLiteral("result-dialog-") + QString::fromLatin1(shot.file))))
            << shot.file;
    }
    // One card over a window, with its shadow.
    auto* onWindow = creation(CreationKind::success);
    // Centred across the window: (700 - 340) / 2 = 180.
    onWindow->move(180, 100);
    // The seven cards made above are still in the window and overlap this place, so the card has
    // to be on top of them.
    onWindow->raise();
    window->grab().save(Testing::screenshotPath(QStringLiteral("result-dialog-on-window.png")));
}

} // namespace
} // namespace LQBatchRename
