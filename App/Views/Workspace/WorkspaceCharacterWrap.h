#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace LQBatchRename {

// What decides how wide a character is drawn: the family, the pixel size, and a generation the
// views raise when the same family and size start to measure differently (fonts installed, the
// screen's scale changed). Every cached measurement is keyed by it.
struct WorkspaceFontKey {
    std::string family;
    int pixelSize = 0;
    std::uint64_t generation = 0;
    friend bool operator==(const WorkspaceFontKey&, const WorkspaceFontKey&) = default;
};

// A font as the list's layout code sees it: its key, its default line height and the width of one
// character (one grapheme cluster, UTF-8) drawn alone. The views build one over their font metrics;
// tests and benchmarks pass their own widths.
struct WorkspaceMeasuringFont {
    WorkspaceFontKey key;
    double lineHeight = 0;
    std::function<double(std::string_view character)> characterWidth;
};

// Breaks names into lines at any character, so that each line fits a width (a character wider than
// the width gets a line of its own). Lines are joined with U+2028 and nothing else is inserted; a
// line feed, a carriage return or U+2028 in the source ends a line and is dropped (CR LF together
// is one character and is measured like any other).
//
// The width is quantised to whole pixels before wrapping, and the wrap happens at that quantised
// width, so a cached result is exactly what wrapping at the width would give. Caches are keyed by
// the font key and bounded (50,000 texts, 32 MiB). Characters are split into grapheme clusters;
// text made only of simple code points (Latin, CJK, kana, common punctuation) is split by code
// point, other text goes through ICU. One instance is used from one thread at a time.
class WorkspaceCharacterWrap {
public:
    static constexpr std::size_t countLimit = 50'000;
    static constexpr std::size_t costLimit = 32 * 1024 * 1024;
    static constexpr std::string_view lineSeparator = "\u2028";

    WorkspaceCharacterWrap();
    ~WorkspaceCharacterWrap();
    WorkspaceCharacterWrap(const WorkspaceCharacterWrap&) = delete;
    WorkspaceCharacterWrap& operator=(const WorkspaceCharacterWrap&) = delete;

    // The instance the views share on the main thread.
    static WorkspaceCharacterWrap& shared();

    // `source` broken into lines at `width`; with `limit`, only the first max(limit, 1) lines. A
    // width that is not greater than 0 (or not a number) and an empty source answer the source.
    std::string wrapped(std::string_view source, double width, const WorkspaceMeasuringFont& font,
                        std::optional<int> limit = std::nullopt);
    // How many lines `wrapped` gives without a limit, counting no further than `cap` (≥ 1).
    // Nothing is cached: row heights keep their own cache.
    int lineCount(std::string_view source, double width, const WorkspaceMeasuringFont& font, int cap);

    // A short text of words (a date and a time) as it is shown at `width`: as it is when it fits
    // on one line, else with each space made a line break, so that a line never splits a word that
    // fits a line of its own ("2025-12-16 16:33:52" is shown as the date above the time).
    std::string brokenAtSpacesWhenLong(std::string_view source, double width, const WorkspaceMeasuringFont& font);

    // Keeps a wrap width from jumping during passing layout passes: an unusable proposal (not
    // finite, ≤ 1 or > 1200) answers the last stable width when it is > 1, else 160; a proposal
    // well past the last stable width (more than the larger of 1.5 × it and 400) keeps it.
    static double stableLayoutWidth(double proposed, double lastStable);

    // The width the wrap uses for `width`: rounded to the nearest whole pixel, halves away from 0.
    static long quantisedWidth(double width);

    // The user-perceived characters of `text`, in order, as views into it.
    std::vector<std::string_view> characters(std::string_view text);
    // Whether a code point forms a character boundary on both sides with every other code point
    // this answers true for (CR before LF aside), so text made only of them needs no ICU.
    static bool isSimpleCodePoint(char32_t codePoint);

    // Number of wrapped texts held (for tests of the bound).
    std::size_t cachedTextCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace LQBatchRename
