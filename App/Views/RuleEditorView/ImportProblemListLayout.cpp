/*
 * Stacks wrapped lines vertically and finds those in a band by binary search. After setLines(),
 * prepare() must run before any position is read, as the old positions are gone.
 */
#include "App/Views/RuleEditorView/ImportProblemListLayout.h"

#include <algorithm>

namespace LQBatchRename {

void ImportProblemListLayout::setLines(std::vector<std::string> lines) {
    m_lines = std::move(lines);
    m_heights.clear();
    m_tops.clear();
    // No real width equals -1, so the next prepare() measures even at an unchanged width.
    m_preparedWidth = -1;
}

bool ImportProblemListLayout::prepare(int width, const Measure& measure) {
    if (width == m_preparedWidth) return false;
    m_preparedWidth = width;
    // A width below the two insets still gives the measure a positive value: 20 - 24 becomes 1.
    const int textWidth = std::max(1, width - 2 * inset);
    m_heights.resize(m_lines.size());
    m_tops.resize(m_lines.size());
    int y = inset;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        m_tops[i] = y;
        m_heights[i] = std::max(0, measure(m_lines[i], textWidth));
        y += m_heights[i] + spacing;
    }
    return true;
}

int ImportProblemListLayout::totalHeight() const {
    if (m_tops.empty()) return 0;
    return m_tops.back() + m_heights.back() + inset;
}

std::pair<std::size_t, std::size_t> ImportProblemListLayout::linesIn(int bandTop, int bandBottom) const {
    if (m_tops.empty() || bandBottom <= bandTop) return {0, 0};
    // The first line whose bottom lies below the band's top, then every line starting above its bottom.
    std::size_t first = static_cast<std::size_t>(
        std::upper_bound(m_tops.begin(), m_tops.end(), bandTop) - m_tops.begin());
    if (first > 0 && m_tops[first - 1] + m_heights[first - 1] > bandTop) --first;
    const std::size_t last = static_cast<std::size_t>(
        std::lower_bound(m_tops.begin(), m_tops.end(), bandBottom) - m_tops.begin());
    return {std::min(first, last), last};
}

} // namespace LQBatchRename
