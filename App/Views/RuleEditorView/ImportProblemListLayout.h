#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {

// ---- The line geometry of an import's problem list (no Qt) ----

// Where each line of a list of up to 10,000 wrapped lines stands: the heights are measured once
// per width and kept, so painting and scrolling look lines up instead of measuring them again.
class ImportProblemListLayout {
public:
    // The height of `line` wrapped at `width`.
    using Measure = std::function<int(const std::string& line, int width)>;

    static constexpr int spacing = 8;
    static constexpr int inset = 12;

    void setLines(std::vector<std::string> lines);
    const std::vector<std::string>& lines() const { return m_lines; }

    // Measures every line at the text width of `width` (the width less the insets) unless the
    // lines were measured at that width already; answers whether it measured.
    bool prepare(int width, const Measure& measure);
    // The whole list's height with its insets, for the width last prepared; 0 without lines.
    int totalHeight() const;
    // The top of line `index` (insets included) and its height.
    int top(std::size_t index) const { return m_tops[index]; }
    int height(std::size_t index) const { return m_heights[index]; }
    // The lines that meet the band [top, bottom): first index and one past the last.
    std::pair<std::size_t, std::size_t> linesIn(int bandTop, int bandBottom) const;

private:
    std::vector<std::string> m_lines;
    std::vector<int> m_heights;
    std::vector<int> m_tops;
    int m_preparedWidth = -1;
};

} // namespace LQBatchRename
