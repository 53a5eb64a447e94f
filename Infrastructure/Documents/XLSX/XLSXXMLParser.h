#pragma once

#include <string_view>

namespace LQBatchRename::Infrastructure {

// The event-driven XML reading shared by every workbook part: namespace processing off (names
// arrive as written), elements recognised by their local name (the part after the last ":"),
// attributes matched exactly as written ("r:id"), character data delivered in pieces, CDATA
// sections delivering nothing, no external entities loaded, entity amplification refused.
// A part that is not well-formed, or nests elements deeper than maximumDepth, throws corrupt.
class XLSXXMLHandler {
public:
    // Attributes as the parser holds them: name, value, name, value, ..., nullptr.
    class Attributes {
    public:
        explicit Attributes(const char** pairs) : m_pairs(pairs) {}
        // The value of the attribute written exactly as `name`, or nullptr when absent.
        const char* find(std::string_view name) const;

    private:
        const char** m_pairs;
    };

    virtual ~XLSXXMLHandler() = default;
    virtual void startElement(std::string_view localName, const Attributes& attributes) = 0;
    virtual void endElement(std::string_view localName) = 0;
    virtual void characters(std::string_view text) = 0;
};

namespace XLSXXML {

inline constexpr int maximumDepth = 256;

void parse(std::string_view bytes, XLSXXMLHandler& handler);

// Reading of an attribute as a decimal integer with optional sign, the whole text and nothing
// else; nothing for an empty, non-numeric or out-of-range text.
bool parseInteger(std::string_view text, long long& out);

} // namespace XLSXXML

} // namespace LQBatchRename::Infrastructure
