/*
 * Checks the text rules behind the workbench fields without any widget: reading and writing whole
 * numbers, deciding what a number field shows and binds after an edit, and placing the caret after
 * the model has changed the text. The number-field rule is stateless, so a small helper carries
 * the bound value from one text to the next as a live field would.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

TEST(WorkbenchIntegerText, ParsesSignedDecimalAfterTrimmingSpacesAndTabs) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Just spaces and tabs are trimmed, so a leading newline makes the text invalid. Both ends of
    // the 64-bit range are accepted, and one step beyond either gives no value rather than the
    // nearest limit.
    const Case cases[] = {
        {"42", 42},
        {" \t42 \t", 42},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"-", std::nullopt},
        {"4 2", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt}, // full-width "１２"
        {"\n5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(workbenchParseInteger(c.text), c.expected) << '"' << c.text << '"';
}

TEST(WorkbenchIntegerText, DecimalTextHasNoGroupingAndALeadingMinus) {
    EXPECT_EQ(workbenchDecimalText(0), "0");
    EXPECT_EQ(workbenchDecimalText(1234567), "1234567");
    EXPECT_EQ(workbenchDecimalText(-42), "-42");
    // The smallest value has no positive counterpart in 64 bits, so it cannot be written by
    // negating it first.
    EXPECT_EQ(workbenchDecimalText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

// Feeds the field's successive texts through the rule the way the field does: a shown text
// replaces what was typed, a bound value replaces the binding. Answers every write.
struct NumberFieldRun {
    std::vector<std::int64_t> writes;
    std::vector<std::string> shown;
};
// Each text is the field's whole content after an edit, not a single key.
NumberFieldRun typeTexts(std::int64_t bound, WorkbenchIntegerRange range, const std::vector<std::string>& texts) {
    NumberFieldRun run;
    for (const auto& text : texts) {
        const auto change = workbenchNumberFieldTextChanged(text, bound, range);
        // No shown text means that what was typed stays on screen.
        run.shown.push_back(change.shownText.value_or(text));
        if (change.boundValue) {
            // The next text is compared with this new value; without the update, going back to the
            // first value would not count as a change.
            bound = *change.boundValue;
            run.writes.push_back(bound);
        }
    }
    return run;
}

TEST(WorkbenchNumberFieldRule, ClampsParsesAndWritesOnlyChangedValues) {
    struct Case {
        const char* name;
        std::int64_t bound;
        WorkbenchIntegerRange range;
        std::vector<std::string> texts;
        std::vector<std::int64_t> writes;
        std::vector<std::string> shown;
    };
    // Text on screen is replaced only when the value had to be clamped: " -3 " keeps its spaces,
    // while "-30" becomes "-10". In the leading-zeros case "00" still means 0, which is already
    // bound, so just 0 and 7 are written. Twenty nines do not fit 64 bits and count as unparsable,
    // so they are not clamped to 9.
    const Case cases[] = {
        {"zero below the range shows and binds the lower bound", 5, {1, 99}, {"", "0"}, {1}, {"", "1"}},
        {"digits past the upper bound show and bind it", 5, {1, 99}, {"2", "25", "250"}, {2, 25, 99}, {"2", "25", "99"}},
        {"leading zeros stay on screen while typing", 12, {0, 999}, {"", "0", "00", "007"}, {0, 7},
         {"", "0", "00", "007"}},
        {"an emptied field keeps the binding", 12, {0, 999}, {"1", ""}, {1}, {"1", ""}},
        {"the bound value itself is not written again", 7, {0, 999}, {"7", "07"}, {}, {"7", "07"}},
        {"signs and spaces set from outside still parse", 0, {-10, 10}, {" -3 ", "+4", "-30"}, {-3, 4, -10},
         {" -3 ", "+4", "-10"}},
        {"unparsable text changes nothing", 3, {0, 9}, {"x", "99999999999999999999"}, {},
         {"x", "99999999999999999999"}},
    };
    for (const auto& c : cases) {
        const auto run = typeTexts(c.bound, c.range, c.texts);
        EXPECT_EQ(run.writes, c.writes) << c.name;
        EXPECT_EQ(run.shown, c.shown) << c.name;
    }
}

TEST(WorkbenchTextCorrection, CaretMovesByTheUnitsTheModelDroppedOrAdded) {
    struct Case {
        const char* name;
        int caret, typed, stored, expected;
    };
    // The caret moves by stored minus typed length and is then held between 0 and the stored
    // length. In the first case 3 + (4 - 5) = 2; in the second 1 + (2 - 5) = -2 becomes 0; in the
    // last 9 + (4 - 2) = 11 becomes 4.
    const Case cases[] = {
        {"one character dropped between the second and third", 3, 5, 4, 2},
        {"more dropped than lie before the caret stops at the start", 1, 5, 2, 0},
        {"text lengthened moves the caret right", 2, 3, 5, 4},
        {"dropped at the end leaves the caret at the end", 6, 6, 3, 3},
        {"a caret past a short typed text stays within the stored text", 9, 2, 4, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workbenchCaretAfterCorrection(c.caret, c.typed, c.stored), c.expected) << c.name;
}

} // namespace
} // namespace LQBatchRename
