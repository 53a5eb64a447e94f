/*
 * Checks the values that decoding produces, from the smallest piece upwards: exact decimals, typed
 * cell values, UTC instants, display texts and the shared string table. Tables drive the decimal
 * and display tests, where an empty optional stands for "not a number" or "no display text". The
 * display tests index a fixed list of cell formats, so the order of that list and the style
 * numbers in the table belong together. The last tests parse whole style and shared string parts
 * from XML literals.
 */
#include "Infrastructure/Documents/XLSX/XLSXDecimal.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using namespace LQBatchRename::Infrastructure;

// ---- Exact decimal -------------------------------------------------------------------------

struct DecimalCase {
    // Becomes part of the GoogleTest name, so it has to be unique within the table and made of
    // letters, digits or underscores.
    const char* name;
    std::string text;
    std::optional<std::string> plainText; // nothing: not a number
};

class DecimalReading : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalReading, ReadsLocaleFreeAndWritesPlainText) {
    const auto& c = GetParam();
    const auto number = XLSXDecimal::parse(c.text);
    // Must stop the test on a mismatch: the next block dereferences plainText, which is empty for
    // the texts that are not numbers.
    ASSERT_EQ(number.has_value(), c.plainText.has_value()) << c.text;
    if (number) {
        EXPECT_EQ(number->plainText(), *c.plainText);
    }
}

// At most 38 significant digits are kept and the rest are cut off, not rounded: the 39-digit
// integer ends in 80, with a zero holding the place of the lost 9, while the 39th fraction digit
// simply disappears. The double maximum has 16 digits after its point, so an exponent of 308
// leaves 308-16 = 292 zeros to append. An exponent of 2000 is refused, yet zero with a huge
// exponent is still zero.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalReading,
    ::testing::Values(
        DecimalCase{"Integer", "42", "42"}, DecimalCase{"TrailingZerosDropped", "3.50", "3.5"},
        DecimalCase{"NegativeFraction", "-0.25", "-0.25"}, DecimalCase{"ExponentWrittenOut", "1E3", "1000"},
        DecimalCase{"NegativeExponent", "1e-3", "0.001"}, DecimalCase{"SignedExponent", "1.5e+2", "150"},
        DecimalCase{"PlusSign", "+7", "7"}, DecimalCase{"NegativeZero", "-0", "0"},
        DecimalCase{"LeadingPoint", ".5", "0.5"}, DecimalCase{"TrailingPoint", "5.", "5"},
        DecimalCase{"PaddedWithZeros", "0001.2300", "1.23"},
        DecimalCase{"DoubleReprOfTenHours", "45000.416666666664", "45000.416666666664"},
        DecimalCase{"ThirtyEightDigitsKept", "12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
        DecimalCase{"ThirtyNinthIntegerDigitDropped", "123456789012345678901234567890123456789",
                    "123456789012345678901234567890123456780"},
        DecimalCase{"ThirtyNinthFractionDigitDropped", "0.123456789012345678901234567890123456789",
                    "0.12345678901234567890123456789012345678"},
        DecimalCase{"ZeroWithHugeExponent", "0e99999", "0"}, DecimalCase{"DoubleMaximum", "1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
        DecimalCase{"Empty", "", std::nullopt}, DecimalCase{"Word", "abc", std::nullopt},
        DecimalCase{"CommaSeparator", "1,5", std::nullopt}, DecimalCase{"LeadingBlank", " 1", std::nullopt},
        DecimalCase{"TrailingBlank", "1 ", std::nullopt}, DecimalCase{"NumberThenText", "12abc", std::nullopt},
        DecimalCase{"ExponentWithoutDigits", "1e", std::nullopt}, DecimalCase{"TwoSigns", "--1", std::nullopt},
        DecimalCase{"TwoPoints", "1.2.3", std::nullopt}, DecimalCase{"Infinity", "inf", std::nullopt},
        DecimalCase{"NotANumber", "nan", std::nullopt}, DecimalCase{"Hexadecimal", "0x10", std::nullopt},
        DecimalCase{"ExponentOutOfRange", "1e2000", std::nullopt}, DecimalCase{"OnlyPoint", ".", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Equality ignores how a number was written, so trailing zeros, exponent form and the sign of zero
// make no difference.
TEST(XLSXDecimal, ComparesByNumericValue) {
    EXPECT_EQ(XLSXDecimal::parse("3.50"), XLSXDecimal::parse("3.5"));
    EXPECT_EQ(XLSXDecimal::parse("1E3"), XLSXDecimal::parse("1000"));
    EXPECT_EQ(XLSXDecimal::parse("-0"), XLSXDecimal::parse("0"));
    EXPECT_EQ(XLSXDecimal::parse("-12"), XLSXDecimal::fromInt64(-12));
    EXPECT_NE(XLSXDecimal::parse("1"), XLSXDecimal::parse("-1"));
    // The magnitude of INT64_MIN is one more than INT64_MAX, so negating it as a signed 64-bit
    // integer would overflow.
    EXPECT_EQ(XLSXDecimal::fromInt64(INT64_MIN).plainText(), "-9223372036854775808");
    EXPECT_DOUBLE_EQ(XLSXDecimal::parse("-2.5e-1")->toDouble(), -0.25);
}

// Two values are equal only when both the kind and the payload match. An empty text is therefore
// not a blank, and a text "x" is not a formula "x".
TEST(XLSXDecodedValue, EqualityFollowsCaseAndPayload) {
    EXPECT_EQ(XLSXDecodedValue::number(*XLSXDecimal::parse("1.0")), XLSXDecodedValue::number(XLSXDecimal::fromInt64(1)));
    EXPECT_NE(XLSXDecodedValue::text("x"), XLSXDecodedValue::formula("x"));
    EXPECT_NE(XLSXDecodedValue::text(""), XLSXDecodedValue::blank());
    EXPECT_EQ(XLSXDecodedValue::formula("A1").string(), "A1");
    EXPECT_EQ(XLSXDecodedValue::invalid("date").kind(), XLSXDecodedValue::Kind::invalid);
    // A shared text is a text like any other: same case, compared by its string.
    const auto shared = XLSXDecodedValue::text(std::make_shared<const std::string>("x"));
    EXPECT_EQ(shared.kind(), XLSXDecodedValue::Kind::text);
    EXPECT_EQ(shared, XLSXDecodedValue::text("x"));
    // Compared in both orders because one side holds its string through a shared pointer and the
    // other was built from a plain string.
    EXPECT_EQ(XLSXDecodedValue::text("x"), shared);
    EXPECT_NE(shared, XLSXDecodedValue::text("y"));
    EXPECT_NE(shared, XLSXDecodedValue::formula("x"));
    // Ties the invalidDate constant to the literal reason "date", which the worksheet descriptions
    // also print.
    EXPECT_EQ(XLSXDecodedValue::invalid("date"), XLSXDecodedValue::invalid(XLSXDecodedValue::invalidDate));
    EXPECT_NE(XLSXDecodedValue::invalid("date"), XLSXDecodedValue::invalid("boolean"));
}

// Fractions are dropped towards the earlier second, not towards zero: -0.5 lies in the last second
// of 1969, where truncation would give 1970-01-01T00:00:00Z. An instant far outside the calendar
// range gives an empty string.
TEST(XLSXInstant, FormatsUTCAndDropsFractions) {
    EXPECT_EQ((XLSXInstant{1714552200.0}).iso8601InternetDateTime(), "2024-05-01T08:30:00Z");
    EXPECT_EQ((XLSXInstant{1714552200.999}).iso8601InternetDateTime(), "2024-05-01T08:30:00Z");
    EXPECT_EQ((XLSXInstant{-0.5}).iso8601InternetDateTime(), "1969-12-31T23:59:59Z");
    EXPECT_EQ((XLSXInstant{1714552200.0}).iso8601FullDate(), "2024-05-01");
    EXPECT_EQ((XLSXInstant{1e300}).iso8601InternetDateTime(), "");
}

// ---- Display text ---------------------------------------------------------------------------

XLSXNumberFormats sampleFormats(bool uses1904) {
    XLSXNumberFormats formats;
    // The table below refers to these entries by position: 1 is date and time, 2 date, 3 time, 4
    // elapsed hours, 5 "00000", 6 "0", 7 text, 8 the quoted h and 9 the escaped d. Index 10 is the
    // first past the end, so appending an entry here changes what the StyleIndexPastEnd case
    // tests.
    formats.cellFormats = {0, 22, 14, 20, 46, 164, 165, 49, 166, 167};
    formats.customFormats = {{164, "00000"}, {165, "0"}, {166, R"(0.0" h")"}, {167, R"(\d\d0)"}};
    formats.uses1904DateSystem = uses1904;
    return formats;
}

struct DisplayCase {
    const char* name;
    std::string raw;
    std::string type;
    std::int64_t style;
    // Empty when the cell gets no display text and its raw value has to speak for itself.
    std::optional<std::string> expected;
    // Defaulted so that only the rows for the 1904 date system need to name it.
    bool uses1904 = false;
};

class DisplayText : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayText, ShowsDatesTimesAndPaddedNumbersOnly) {
    const auto& c = GetParam();
    EXPECT_EQ(sampleFormats(c.uses1904).displayText(c.raw, c.type, c.style), c.expected);
}

// Serial 0 is 1899-12-30, so 60 is 1900-02-28 and 61 is 1900-03-01. The 1904 system starts 1462
// days later, which moves 45000 from 2023-03-15 to 2027-03-16. Of a day, .416662037037 is about
// 35999.6 seconds and is cut to 09:59:59, but .416666666664 falls short of 36000 by under a
// microsecond and reads as 10:00:00. Padding leaves the sign outside the width, so -12 becomes
// -00012, and gives nothing when no zero would be added.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayText,
    ::testing::Values(
        DisplayCase{"DateTimeFormat", "45000.5", "", 1, "2023-03-15T12:00:00"},
        DisplayCase{"DateFormat", "45000.5", "n", 2, "2023-03-15"},
        DisplayCase{"TimeFormat", "45000.5", "", 3, "12:00:00"},
        DisplayCase{"System1904IsLater", "45000.5", "", 1, "2027-03-16T12:00:00", true},
        DisplayCase{"ElapsedHoursShowTimeOfDay", "1.5", "", 4, "12:00:00"},
        DisplayCase{"SerialZero", "0", "", 2, "1899-12-30"},
        DisplayCase{"SerialOne", "1", "", 2, "1899-12-31"},
        DisplayCase{"SerialSixty", "60", "", 2, "1900-02-28"},
        DisplayCase{"SerialSixtyOne", "61", "", 2, "1900-03-01"},
        DisplayCase{"System1904SerialZero", "0", "", 2, "1904-01-01", true},
        DisplayCase{"FractionOfSecondDropped", "45000.416662037037", "", 1, "2023-03-15T09:59:59"},
        DisplayCase{"BinaryResidueIsNotAFraction", "45000.416666666664", "", 1, "2023-03-15T10:00:00"},
        DisplayCase{"LeadingBlankUnderDateFormat", " 45000", "", 2, std::nullopt},
        DisplayCase{"SharedStringType", "45000", "s", 1, std::nullopt},
        DisplayCase{"FormulaStringType", "45000", "str", 1, std::nullopt},
        DisplayCase{"BooleanType", "1", "b", 1, std::nullopt},
        DisplayCase{"ErrorType", "45000", "e", 1, std::nullopt},
        DisplayCase{"DateType", "45000", "d", 1, std::nullopt},
        DisplayCase{"StyleIndexPastEnd", "45000", "", 10, std::nullopt},
        DisplayCase{"NegativeStyleIndex", "45000", "", -1, std::nullopt},
        DisplayCase{"GeneralFormat", "45000", "", 0, std::nullopt},
        DisplayCase{"TextFormat", "45000", "", 7, std::nullopt},
        DisplayCase{"NotANumber", "abc", "", 1, std::nullopt},
        DisplayCase{"ZeroPadded", "123", "", 5, "00123"},
        DisplayCase{"ZeroPaddedNegative", "-12", "", 5, "-00012"},
        DisplayCase{"ZeroPaddedZero", "0", "", 5, "00000"},
        DisplayCase{"ZeroPaddedFromExponent", "1.2e2", "", 5, "00120"},
        DisplayCase{"TooManyDigitsToPad", "123456", "", 5, std::nullopt},
        DisplayCase{"AsManyDigitsAsCode", "12345", "", 5, std::nullopt},
        DisplayCase{"FractionNotPadded", "12.5", "", 5, std::nullopt},
        DisplayCase{"SingleZeroNeverPads", "5", "", 6, std::nullopt},
        DisplayCase{"QuotedHourSuffixMakesTimeFormat", "2", "", 8, "00:00:00"},
        DisplayCase{"EscapedDaysMakeDateFormat", "2", "", 9, "1900-01-01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XLSXNumberFormats, CustomCodeReplacesBuiltInCode) {
    XLSXNumberFormats formats;
    formats.cellFormats = {14};
    EXPECT_EQ(formats.displayText("45000", "", 0), "2023-03-15");
    // A custom entry takes precedence over the built-in meaning of the same id, so style 0 changes
    // from a date to a padded number.
    formats.customFormats[14] = "00000";
    EXPECT_EQ(formats.displayText("7", "", 0), "00007");
}

TEST(XLSXNumberFormats, ReadsCellFormatsAndEveryNumberFormat) {
    const std::string styles = R"(<styleSheet xmlns="x">
        <numFmts count="3"><numFmt numFmtId="164" formatCode="00000"/><numFmt numFmtId="abc" formatCode="0.0"/>
          <numFmt numFmtId="165"/></numFmts>
        <cellStyleXfs count="1"><xf numFmtId="22"/></cellStyleXfs>
        <cellXfs count="4"><xf numFmtId="14"/><xf/><xf numFmtId="+164"/><xf numFmtId="x"/></cellXfs>
        <dxfs count="1"><dxf><numFmt numFmtId="166" formatCode="yyyy"/></dxf></dxfs>
        </styleSheet>)";
    // The date system is handed in by the caller and copied to the result; the styles text says
    // nothing about it.
    const auto formats = XLSXNumberFormats::parse(styles, true);
    // Only the xf elements under cellXfs count, so id 22 under cellStyleXfs is absent. A missing
    // or unreadable id becomes 0 and still takes its place, because cells refer to these entries
    // by position.
    EXPECT_EQ(formats.cellFormats, (std::vector<std::int64_t>{14, 0, 164, 0}));
    // Number formats are gathered wherever they stand, including the one inside dxfs. Those with
    // an unreadable id or without a code are left out.
    EXPECT_EQ(formats.customFormats, (std::map<std::int64_t, std::string>{{164, "00000"}, {166, "yyyy"}}));
    EXPECT_TRUE(formats.uses1904DateSystem);
}

// A code of the longest kept length still pads; one character more and it reads as general, kept
// empty, replacing a built-in code of the same id.
TEST(XLSXNumberFormats, ACodePastTheLongestKeptLengthReadsAsGeneral) {
    // Builds a code of the given number of zeros for id 164, and for id 14 a date code two
    // characters longer. Cell styles 0 and 1 point at them in that order.
    const auto styles = [](std::size_t zeros) {
        return R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode=")" + std::string(zeros, '0') +
               R"("/><numFmt numFmtId="14" formatCode="yy)" + std::string(zeros, 'y') +
               R"("/></numFmts><cellXfs><xf numFmtId="164"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
    };
    constexpr std::size_t kLongest = XLSXNumberFormats::maximumFormatCodeLength;
    const auto kept = XLSXNumberFormats::parse(styles(kLongest), false);
    EXPECT_EQ(kept.displayText("7", "", 0), std::string(kLongest - 1, '0') + "7");
    const auto general = XLSXNumberFormats::parse(styles(kLongest + 1), false);
    // The entry must be present and empty: at throws if it is absent, and without an entry id 14
    // would fall back to its built-in date format in the last check below.
    EXPECT_EQ(general.customFormats.at(164), "");
    EXPECT_EQ(general.displayText("7", "", 0), std::nullopt);
    EXPECT_EQ(general.displayText("45000", "", 1), std::nullopt);
}

// ---- Shared strings -------------------------------------------------------------------------

TEST(XLSXSharedStrings, ConcatenatesEveryTextOfAnItem) {
    const std::string part = R"(<?xml version="1.0"?><sst xmlns="x" count="6">
        <si><t>a</t></si>
        <si><r><rPr><b/></rPr><t>b</t></r><r><t>c</t></r></si>
        <si/>
        <si><t>漢字</t><rPh sb="0" eb="2"><t>かんじ</t></rPh></si>
        <si><t xml:space="preserve">  spaced  </t></si>
        <si><t>&amp;&#x4E2D;<![CDATA[dropped]]>!</t></si>
        </sst>)";
    // Each item yields one string, the empty one included, since dropping it would shift the
    // indices that cells use. Runs are joined, phonetic text is appended like any other, spaces
    // are kept and CDATA content is left out.
    EXPECT_EQ(XLSXSharedStrings::parse(part),
              (std::vector<std::string>{"a", "bc", "", "漢字かんじ", "  spaced  ", "&中!"}));
}

TEST(XLSXSharedStrings, MalformedPartIsCorrupt) {
    // A wrongly nested element, an empty part and an undefined entity. ADD_FAILURE is reached only
    // if parse returns, and being non-fatal it lets the other parts run as well.
    for (const char* part : {"<sst><si><t>a</si></sst>", "", "<sst>&undefined;</sst>"}) {
        try {
            (void)XLSXSharedStrings::parse(part);
            ADD_FAILURE() << part;
        } catch (const XLSXReaderFailure& failure) {
            EXPECT_EQ(failure.kind, XLSXReaderFailure::Case::corrupt) << part;
        }
    }
}

} // namespace
