/*
 * Drives the real number, line and text-area fields with key presses and input-method events, and
 * compares what they show with what reaches the model. A recording model sits behind a binding of
 * one read and one write function; it logs the incoming value and may store a different one, which
 * the field must then display. The fixture supplies an active window and a second widget to take
 * the focus, because fields treat model changes differently while they are being edited. The last
 * test looks at pixels.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"

#include "support/QtTestApplication.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;

// A model value that records every write and may rewrite what it is given.
template <typename T> struct RecordingModel {
    // Keeps the default constructor, which the one-argument constructor would otherwise suppress,
    // for models that start empty.
    RecordingModel() = default;
    explicit RecordingModel(T initial) : value(std::move(initial)) {}
    T value{};
    // Holds values as the field sent them, before the model changes them, so a refused character
    // is visible here but not in the stored value.
    std::vector<T> writes;
    std::function<T(const T&)> accept = [](const T& v) { return v; };
};

// Both functions refer to the model itself, so a test can set the value directly and the field
// reads it on its next look, with no entry in the write log.
WorkbenchTextBinding bind(RecordingModel<std::string>& model) {
    return {[&model] { return model.value; },
            [&model](const std::string& v) {
                model.writes.push_back(v);
                model.value = model.accept(v);
            }};
}

WorkbenchIntegerBinding bind(RecordingModel<std::int64_t>& model) {
    return {[&model] { return model.value; },
            [&model](std::int64_t v) {
                // Integers are stored unchanged; the accept function is not consulted here.
                model.writes.push_back(v);
                model.value = v;
            }};
}

// Drops every "X", as a model refusing a character does.
std::string withoutX(const std::string& text) {
    std::string kept;
    // Working byte by byte is enough for UTF-8, because the bytes of a multi-byte character are
    // 0x80 or higher and cannot equal "X".
    for (char c : text)
        if (c != 'X') kept += c;
    return kept;
}

// Doubles every "+", as a model that lengthens the text does.
std::string plusDoubled(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '+') out += '+';
    }
    return out;
}

void sendPreedit(QWidget& target, const QString& preedit, const QString& commit = {}) {
    QList<QInputMethodEvent::Attribute> attributes;
    // Puts the composition caret after the last preedit character; a length other than zero makes
    // it visible.
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1);
    QInputMethodEvent event(preedit, attributes);
    // Within one event Qt inserts the commit text first and then shows the preedit, so a syllable
    // can be finished while the next is already being composed. An empty preedit without a commit
    // cancels the composition.
    if (!commit.isEmpty()) event.setCommitString(commit);
    // The event is handled before this call returns, so a test can check the field on the next
    // line.
    QCoreApplication::sendEvent(&target, &event);
}

void sendCommit(QWidget& target, const QString& commit) {
    // A default event has an empty preedit, so this commit also ends a running composition.
    QInputMethodEvent event;
    event.setCommitString(commit);
    QCoreApplication::sendEvent(&target, &event);
}

// The members are public because lambdas in the test tables reach them through a reference to this
// class, which protected access would forbid.
class WorkbenchFields : public ::testing::Test {
public:
    void SetUp() override {
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(320, 200);
        layout = new QVBoxLayout(window.get());
        // A plain field that takes the focus when a test has to end editing somewhere else.
        elsewhere = new QLineEdit(window.get());
        layout->addWidget(elsewhere);
    }

    template <typename Field> Field* place(Field* field) {
        // The layout hands the new field to the window as its parent, so the window deletes it
        // unless the test does so earlier.
        layout->addWidget(field);
        field->setFixedHeight(field->inherits("QPlainTextEdit") ? 80 : 28);
        // The window is shown with the first field. Waiting until it is active matters because a
        // widget in an inactive window does not get the keyboard focus.
        if (!window->isVisible()) {
            window->show();
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        return field;
    }

    void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        // A failed assertion leaves this function but not the calling test, which then goes on and
        // reports its own failures.
        ASSERT_TRUE(widget->hasFocus());
    }

    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
    QLineEdit* elsewhere = nullptr;
};

// MARK: - Number field

TEST_F(WorkbenchFields, NumberFieldClampsAtOnceAndWritesEachChangedValueOnce) {
    RecordingModel<std::int64_t> model{5};
    auto* field = place(new FormalWorkbenchNumberField(bind(model), {1, 99}));
    EXPECT_EQ(field->text(), "5");
    focus(field);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "");
    // An empty text has no value to bind, so the model keeps 5 until a digit arrives.
    EXPECT_EQ(model.value, 5);
    QTest::keyClick(field, Qt::Key_0);
    // 0 lies below the lower bound, so the field itself turns it into 1 while the user is still
    // typing.
    EXPECT_EQ(field->text(), "1");
    EXPECT_EQ(model.writes, (std::vector<std::int64_t>{1}));

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "25");
    EXPECT_EQ(model.writes, (std::vector<std::int64_t>{1, 2, 25}));
    // The text becomes "250", which is clamped to 99 both on screen and in the model.
    QTest::keyClick(field, Qt::Key_0);
    EXPECT_EQ(field->text(), "99");
    EXPECT_EQ(model.writes, (std::vector<std::int64_t>{1, 2, 25, 99}));
}

TEST_F(WorkbenchFields, NumberFieldKeepsLeadingZerosUntilEditingEndsThenShowsTheBoundValue) {
    struct Case {
        const char* name;
        std::function<void(WorkbenchFields&, QWidget*)> endEditing;
    };
    // Three ways to end editing that must give the same result. With Return and Enter the focus is
    // not moved by the test.
    const Case cases[] = {
        {"focus moves elsewhere", [](WorkbenchFields& t, QWidget*) { t.focus(t.elsewhere); }},
        {"Return", [](WorkbenchFields&, QWidget* f) { QTest::keyClick(f, Qt::Key_Return); }},
        {"keypad Enter", [](WorkbenchFields&, QWidget* f) { QTest::keyClick(f, Qt::Key_Enter, Qt::KeypadModifier); }},
    };
    for (const auto& c : cases) {
        RecordingModel<std::int64_t> model{12};
        auto* field = place(new FormalWorkbenchNumberField(bind(model), {0, 999}));
        focus(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, "007");
        // The texts are "0", "00" and "007". The second still means 0, so it causes no write.
        EXPECT_EQ(model.writes, (std::vector<std::int64_t>{0, 7})) << c.name;
        EXPECT_EQ(field->text(), "007") << c.name;
        c.endEditing(*this, field);
        EXPECT_EQ(field->text(), "7") << c.name;

        // Emptied, the field writes nothing and shows the bound value again when editing ends.
        model.writes.clear();
        focus(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        EXPECT_EQ(field->text(), "") << c.name;
        c.endEditing(*this, field);
        EXPECT_EQ(field->text(), "7") << c.name;
        EXPECT_TRUE(model.writes.empty()) << c.name;
        // The binding refers to a model that ends with this pass of the loop, so the field has to
        // go first.
        delete field;
    }
}

TEST_F(WorkbenchFields, NumberFieldRefusesLettersSpacesAndSigns) {
    RecordingModel<std::int64_t> model{12};
    auto* field = place(new FormalWorkbenchNumberField(bind(model), {0, 999}));
    focus(field);
    // With the caret between the digits, an accepted key would show as a changed text such as
    // "1a2". Signs that come from outside do parse; this test covers typing.
    field->setCursorPosition(1);
    for (const auto key : {Qt::Key_A, Qt::Key_Space, Qt::Key_Minus, Qt::Key_Plus, Qt::Key_Period})
        QTest::keyClick(field, key);
    EXPECT_EQ(field->text(), "12");
    EXPECT_TRUE(model.writes.empty());
}

TEST_F(WorkbenchFields, ModelChangesShowOnlyWhileTheFieldIsNotBeingEdited) {
    RecordingModel<std::int64_t> number{3};
    RecordingModel<std::string> line{"old"};
    RecordingModel<std::string> area{"old"};
    auto* numberField = place(new FormalWorkbenchNumberField(bind(number), {0, 99}));
    auto* lineField = place(new FormalWorkbenchLineField(bind(line)));
    auto* textArea = place(new FormalWorkbenchTextArea(bind(area)));
    // Setting the values directly stands for a change made elsewhere in the program; the fields
    // are not told until they are refreshed.
    number.value = 40;
    line.value = "new";
    area.value = "new";
    for (QWidget* edited : std::initializer_list<QWidget*>{numberField, lineField, textArea}) {
        focus(edited);
        numberField->refresh();
        lineField->refresh();
        textArea->refresh();
        // One comparison covers both sides: the field being edited must keep its old text and the
        // other two must show the new one.
        EXPECT_EQ(numberField->text() == "40", edited != numberField);
        EXPECT_EQ(lineField->text() == "new", edited != lineField);
        EXPECT_EQ(textArea->toPlainText() == "new", edited != textArea);
        // Back to the stale texts for the next round, as the fields showed them before.
        const QSignalBlocker blocker(textArea);
        numberField->setText("3");
        lineField->setText("old");
        // Setting the text of a plain text edit emits the same change signal as typing, hence the
        // blocker, without which the stale text could reach the model. A line edit has a separate
        // signal for user edits, which setting its text does not emit.
        textArea->setPlainText("old");
    }
    EXPECT_TRUE(number.writes.empty());
    EXPECT_TRUE(line.writes.empty());
    EXPECT_TRUE(area.writes.empty());

    // A change made while a field was edited shows once the focus leaves it, with no refresh call.
    for (QWidget* edited : std::initializer_list<QWidget*>{numberField, lineField, textArea}) {
        focus(edited);
        number.value = 41;
        line.value = "newer";
        area.value = "newer";
        // Leaving the field is what makes it read the model again. No write may come from that, as
        // the checks below confirm.
        focus(elsewhere);
    }
    EXPECT_EQ(numberField->text(), "41");
    EXPECT_EQ(lineField->text(), "newer");
    EXPECT_EQ(textArea->toPlainText(), "newer");
    EXPECT_TRUE(line.writes.empty());
    EXPECT_TRUE(area.writes.empty());
}

// MARK: - Corrections by the model

TEST_F(WorkbenchFields, ModelCorrectionsShowTheStoredTextAndMoveTheCaretByTheUnitsChanged) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> accept;
        const char* start;
        int caret;
        const char* typed;
        const char* shown;
        int expectedCaret;
    };
    // Carets count UTF-16 units. In the second case the caret stands at 3 after typing, and the
    // text grows from 5 to 6 units, so it ends at 4. The emoji takes two units, so position 2 is
    // right behind it, and the refused "X" must bring the caret back there rather than into the
    // middle of the pair.
    const Case cases[] = {
        {"a refused character between the second and third letter", withoutX, "abcd", 2, "X", "abcd", 2},
        {"a lengthened text moves the caret right", plusDoubled, "abcd", 2, "+", "ab++cd", 4},
        {"a multi-unit character counts its UTF-16 units", withoutX, "\xF0\x9F\x98\x80" "ab", 2, "X",
         "\xF0\x9F\x98\x80" "ab", 2},
    };
    for (const auto& c : cases) {
        RecordingModel<std::string> lineModel{c.start};
        lineModel.accept = c.accept;
        auto* line = place(new FormalWorkbenchLineField(bind(lineModel)));
        focus(line);
        line->setCursorPosition(c.caret);
        QTest::keyClicks(line, c.typed);
        EXPECT_EQ(line->text().toStdString(), c.shown) << c.name;
        EXPECT_EQ(line->cursorPosition(), c.expectedCaret) << c.name;
        // Showing the corrected text must not count as another edit, or the field would write its
        // own correction back.
        EXPECT_EQ(lineModel.writes.size(), 1u) << c.name;

        RecordingModel<std::string> areaModel{c.start};
        areaModel.accept = c.accept;
        auto* area = place(new FormalWorkbenchTextArea(bind(areaModel)));
        focus(area);
        // The text area returns a copy of its cursor, so the moved copy has to be set again to
        // take effect.
        QTextCursor cursor = area->textCursor();
        cursor.setPosition(c.caret);
        area->setTextCursor(cursor);
        QTest::keyClicks(area, c.typed);
        EXPECT_EQ(area->toPlainText().toStdString(), c.shown) << c.name;
        EXPECT_EQ(area->textCursor().position(), c.expectedCaret) << c.name;
        EXPECT_EQ(areaModel.writes.size(), 1u) << c.name;
        delete line;
        delete area;
    }
}

// MARK: - Input methods

TEST_F(WorkbenchFields, OnlyCommittedInputMethodTextReachesTheBinding) {
    RecordingModel<std::string> lineModel;
    RecordingModel<std::string> areaModel;
    auto* line = place(new FormalWorkbenchLineField(bind(lineModel), QStringLiteral("名称")));
    auto* area = place(new FormalWorkbenchTextArea(bind(areaModel), QStringLiteral("请输入")));
    for (QWidget* field : std::initializer_list<QWidget*>{line, area}) {
        focus(field);
        sendPreedit(*field, QStringLiteral("zh"));
        sendPreedit(*field, QStringLiteral("zhong"));
        // Commits the first character and keeps "zhongw" in composition, so the binding gets its
        // first write while the preedit text stays out of it.
        sendPreedit(*field, QStringLiteral("zhongw"), QStringLiteral("中"));
        sendCommit(*field, QStringLiteral("文"));
    }
    // One write per commit, each with the whole text of the field; the Latin letters of the
    // composition never appear.
    EXPECT_EQ(lineModel.writes, (std::vector<std::string>{"中", "中文"}));
    EXPECT_EQ(areaModel.writes, (std::vector<std::string>{"中", "中文"}));
    EXPECT_EQ(line->text(), QStringLiteral("中文"));
    EXPECT_EQ(area->toPlainText(), QStringLiteral("中文"));
}

TEST_F(WorkbenchFields, ACorrectionWaitsForTheCompositionToEnd) {
    RecordingModel<std::string> model{"ab"};
    model.accept = withoutX;
    auto* line = place(new FormalWorkbenchLineField(bind(model)));
    focus(line);
    line->setCursorPosition(2);
    // "X" is committed while the next syllable is still being composed: the field is left alone.
    sendPreedit(*line, QStringLiteral("ni"), QStringLiteral("X"));
    EXPECT_TRUE(line->isComposing());
    // Replacing the text now would disturb the running composition, so the field keeps "abX" for a
    // while although the model already holds "ab".
    EXPECT_EQ(line->text(), QStringLiteral("abX"));
    EXPECT_EQ(model.value, "ab");
    // Ends the composition without committing anything; this alone must trigger the waiting
    // correction.
    sendPreedit(*line, QString());
    EXPECT_FALSE(line->isComposing());
    EXPECT_EQ(line->text(), QStringLiteral("ab"));
    // The caret stood at 3 behind the "X" and moves back by the one dropped unit.
    EXPECT_EQ(line->cursorPosition(), 2);
}

TEST_F(WorkbenchFields, TextAreaPlaceholderGoesWhileComposingAndComesBackWhenCancelled) {
    RecordingModel<std::string> model;
    auto* area = place(new FormalWorkbenchTextArea(bind(model), QStringLiteral("请输入名称")));
    focus(area);
    EXPECT_TRUE(area->shouldShowPlaceholder());
    sendPreedit(*area, QStringLiteral("ming"));
    // The document is still empty at this point, so the placeholder must depend on the preedit
    // text as well, or the two would be drawn over each other.
    EXPECT_FALSE(area->shouldShowPlaceholder());
    sendPreedit(*area, QString());
    EXPECT_TRUE(area->shouldShowPlaceholder());
    QTest::keyClicks(area, "a");
    EXPECT_FALSE(area->shouldShowPlaceholder());
    // The cancelled composition has left no trace among the writes.
    EXPECT_TRUE(model.writes == std::vector<std::string>{"a"});
}

// MARK: - Look

int countNear(const QImage& image, const QColor& colour, int tolerance = 12) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // The tolerance applies to red, green and blue separately and includes its limit,
            // which lets slightly blended edge pixels count.
            if (std::abs(p.red() - colour.red()) <= tolerance && std::abs(p.green() - colour.green()) <= tolerance &&
                std::abs(p.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

TEST_F(WorkbenchFields, FieldsDrawNoBackgroundAGreyPlaceholderAndABlueCaret) {
    window->setAutoFillBackground(true);
    QPalette background = window->palette();
    // An unusual window colour makes a field that paints its own background stand out.
    background.setColor(QPalette::Window, QColor(0xF0, 0xE0, 0xD0));
    window->setPalette(background);
    RecordingModel<std::string> empty;
    RecordingModel<std::string> filled{"文本"};
    RecordingModel<std::int64_t> number{42};
    auto* area = place(new FormalWorkbenchTextArea(bind(empty), QStringLiteral("请输入内容")));
    auto* line = place(new FormalWorkbenchLineField(bind(filled), QString(), Qt::AlignLeading, 14));
    auto* numberField = place(new FormalWorkbenchNumberField(bind(number), {0, 99}));
    const QColor caret(0x63, 0x7D, 0xFF);
    const QColor placeholder(0x6A, 0x6B, 0x6D);
    // Lets the layout place the fields before their geometry is used to cut out the images.
    QCoreApplication::processEvents();

    QImage areaImage = window->grab(area->geometry()).toImage();
    // Thin glyph strokes are blended with the background, so the placeholder needs a wider
    // tolerance than the caret.
    EXPECT_GT(countNear(areaImage, placeholder, 30), 0);
    // A point near the corner, away from the text, must show the window's colour through the
    // field.
    EXPECT_EQ(areaImage.pixelColor(areaImage.width() - 2, areaImage.height() - 2), QColor(0xF0, 0xE0, 0xD0));
    EXPECT_EQ(countNear(areaImage, caret), 0);
    const std::pair<QWidget*, const char*> fields[] = {{area, "text-area"}, {line, "line"}, {numberField, "number"}};
    for (const auto& [field, name] : fields) {
        focus(field);
        // Grabs from the window rather than from the field, so that the background behind the
        // field is in the picture.
        const QImage focused = window->grab(field->geometry()).toImage();
        EXPECT_GE(countNear(focused, caret), 8) << name;
        // The pictures are saved for a person to look at; nothing here compares them.
        focused.save(Testing::screenshotPath(QStringLiteral("workbench-field-%1-focused.png").arg(QLatin1String(name))));
    }
    window->grab().save(Testing::screenshotPath(QStringLiteral("workbench-fields.png")));
}

} // namespace
} // namespace LQBatchRename
