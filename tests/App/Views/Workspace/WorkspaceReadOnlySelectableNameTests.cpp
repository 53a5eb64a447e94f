/*
 * Drives a real, shown name widget with synthetic clicks and key presses and checks three things:
 * selection with focus, what a copy puts on the clipboard, and the height asked for at a given
 * width. The fixture builds a fresh active window for each test and hands the widget a recording
 * clipboard, so copies are read from a list and not from the system. Selection comes before
 * copying, and a text change drops it.
 */
#include "WorkspaceClipboardFake.h"

#include "App/Views/Workspace/WorkspaceReadOnlySelectableName.h"
#include "support/QtTestApplication.h"

#include <QFontMetricsF>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace LQBatchRename::Testing {
namespace {

QString workspaceReadOnlySelectableNameQs(const char* text) { return QString::fromUtf8(text); }
// Counting this separator in displayedText() gives the number of shown lines minus one.
constexpr QChar kLineSeparator(0x2028);

class ReadOnlySelectableName : public ::testing::Test {
protected:
    // The application object has to exist before the first QWidget is made. The window must also
    // be active, because hasFocus() is false for a widget in an inactive window and the focus
    // checks would then fail.
    void SetUp() override {
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(400, 200);
        // Owned by the window through Qt's parent link, so the raw pointer is not deleted by the
        // fixture.
        name =
            new WorkspaceReadOnlySelectableName(workspaceReadOnlySelectableNameQs("报告.txt"), QColor(0x5F, 0x5F, 0x64), std::nullopt, window.get());
        name->setClipboard(&clipboard);
        name->setGeometry(10, 10, 200, 60);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void click() { QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(4, 4)); }
    void copyKey() { QTest::keyClick(name, Qt::Key_C, Qt::ControlModifier); }
    // Rounded up to whole pixels, because widget heights are integers.
    double line() const { return std::ceil(QFontMetricsF(name->font()).height()); }

    // Declared before the window, so it is destroyed after the widget that was given its address.
    RecordingClipboard clipboard;
    std::unique_ptr<QWidget> window;
    WorkspaceReadOnlySelectableName* name = nullptr;
};

TEST_F(ReadOnlySelectableName, ClicksSelectTheWholeNameThenClearItAndGiveUpTheFocus) {
    click();
    EXPECT_TRUE(name->isWholeNameSelected());
    EXPECT_TRUE(name->hasFocus());
    click();
    EXPECT_FALSE(name->isWholeNameSelected());
    EXPECT_FALSE(name->hasFocus());
    click();
    EXPECT_TRUE(name->isWholeNameSelected());
    EXPECT_TRUE(name->hasFocus());
}

TEST_F(ReadOnlySelectableName, CopyingAWrappedNameCopiesItsSourceWithoutSeparators) {
    struct Case {
        const char* name;
        QString source;
    };
    // The second source has a line feed of its own. That one must survive the copy, while the
    // separators that wrapping adds must not appear in it.
    const Case cases[] = {
        {"long name", workspaceReadOnlySelectableNameQs("二〇二六年第四季度财务报告最终版本修订稿附件一览表及说明文件.txt")},
        {"line feed in the name", workspaceReadOnlySelectableNameQs("第一行的名字很长很长很长很长很长很长\n第二行的名字也很长很长很长很长.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.copies.clear();
        name->setText(c.source);
        name->resize(120, name->heightForWidth(120));
        ASSERT_GE(name->displayedText().count(kLineSeparator), 2) << "wrapped onto three lines or more";
        // A click toggles, so clicking a name that is already selected would clear it and leave
        // nothing to copy.
        if (!name->isWholeNameSelected()) click();
        copyKey();
        // Stops here on an empty list, since front() below needs an element.
        ASSERT_EQ(clipboard.copies.size(), 1);
        EXPECT_EQ(clipboard.copies.front(), c.source);
        click();
    }
}

TEST_F(ReadOnlySelectableName, CopiesNothingWithoutTheSelection) {
    copyKey();
    EXPECT_FALSE(name->copy());
    EXPECT_TRUE(clipboard.copies.isEmpty());

    // Ctrl+A selects it all, with no click.
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(name->isWholeNameSelected());
    // A new text ends the selection.
    name->setText(workspaceReadOnlySelectableNameQs("别的.txt"));
    EXPECT_FALSE(name->isWholeNameSelected());
    copyKey();
    EXPECT_TRUE(clipboard.copies.isEmpty());
}

// An empty name keeps one line of the font's height (never below the least height); at no width it
// takes the least height.
TEST_F(ReadOnlySelectableName, AnEmptyNameMeasuresOneLineAndSelectsNothing) {
    name->setText(QString());
    EXPECT_EQ(name->heightForWidth(200),
              std::max(static_cast<int>(line()), static_cast<int>(WorkspaceReadOnlySelectableName::kMinimumHeight)));
    EXPECT_EQ(name->heightForWidth(0), WorkspaceReadOnlySelectableName::kMinimumHeight);
    // The click still takes the focus, but there is no text to select, so the copy key leaves the
    // clipboard alone.
    click();
    EXPECT_TRUE(name->hasFocus());
    EXPECT_FALSE(name->isWholeNameSelected());
    copyKey();
    EXPECT_TRUE(clipboard.copies.isEmpty());
}

TEST_F(ReadOnlySelectableName, HeightFollowsTheWrappedLinesUpToTheLineLimit) {
    const QString longName = workspaceReadOnlySelectableNameQs("二〇二六年第四季度财务报告最终版本修订稿附件一览表及说明文件.txt");
    name->setText(longName);
    const int unlimited = name->heightForWidth(120);
    EXPECT_GE(unlimited, static_cast<int>(3 * line()));
    // With a 17 px line, 51 and 68 pass and 60 fails, so no partial line is added.
    EXPECT_EQ(std::fmod(unlimited, line()), 0) << "whole lines";

    name->setLineLimit(2);
    EXPECT_EQ(name->heightForWidth(120), static_cast<int>(2 * line()));
    // Much taller than two lines, so it is the line limit and not the height that cuts the text.
    // Two lines have one separator between them.
    name->resize(120, 200);
    EXPECT_EQ(name->displayedText().count(kLineSeparator), 1) << "lines past the limit are not shown";
    EXPECT_EQ(name->text(), longName);

    // A short name is one line, never below the least height.
    name->setLineLimit(std::nullopt);
    name->setText(workspaceReadOnlySelectableNameQs("a"));
    EXPECT_EQ(name->heightForWidth(120),
              std::max(static_cast<int>(line()), static_cast<int>(WorkspaceReadOnlySelectableName::kMinimumHeight)));
}

TEST_F(ReadOnlySelectableName, LaysOutAtTheHeightOfItsText) {
    // Passing the window installs the layout on it. The stretch added last takes the spare height,
    // so the name is left at the height its width calls for.
    auto* column = new QVBoxLayout(window.get());
    name->setText(workspaceReadOnlySelectableNameQs("二〇二六年第四季度财务报告最终版本修订稿附件一览表及说明文件.txt"));
    column->addWidget(name);
    column->addStretch();
    window->resize(140, 300);
    QCoreApplication::processEvents();
    // Forces any pending layout to run before the geometry is read.
    column->activate();
    EXPECT_EQ(name->height(), name->heightForWidth(name->width()));
    EXPECT_GT(name->height(), static_cast<int>(line()));
    // Grabbed before the click, as the unselected picture to compare with.
    const QImage plain = name->grab().toImage();
    click();
    ASSERT_TRUE(name->isWholeNameSelected());
    const QImage selected = name->grab().toImage();
    selected.save(screenshotPath(QStringLiteral("read-only-selectable-name-selected.png")));
    // The selection fills behind the text: the top left corner (above the first glyph's ink) turns
    // from the window's background to the selection tint.
    EXPECT_NE(plain.pixelColor(0, 0), selected.pixelColor(0, 0));
}

} // namespace
} // namespace LQBatchRename::Testing
