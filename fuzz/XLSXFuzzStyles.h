#pragma once

#include <string_view>

namespace LQFuzz {

// Styles with a date, a time and a zero-padded format, for the cells of fuzzed worksheet parts.
inline constexpr std::string_view kXLSXStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="000"/></numFmts>)"
    R"(<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="21"/><xf numFmtId="164"/></cellXfs>)"
    R"(</styleSheet>)";

} // namespace LQFuzz
