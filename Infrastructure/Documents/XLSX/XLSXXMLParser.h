#pragma once

#include <cstddef>
#include <memory>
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
        // Calls visit(name, value) for every attribute in document order (one pass).
        template <typename Visit>
        void forEach(Visit&& visit) const {
            for (const char** p = m_pairs; p && *p; p += 2) visit(p[0], p[1]);
        }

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

// The same reading for a part whose bytes are written straight into the parser's own buffer and
// then read in one pass, with no copy: room(length) once, write exactly `length` bytes there,
// then parse(). At most one parse per object.
class InPlaceParse {
public:
    explicit InPlaceParse(XLSXXMLHandler& handler);
    ~InPlaceParse();
    InPlaceParse(const InPlaceParse&) = delete;
    InPlaceParse& operator=(const InPlaceParse&) = delete;

    // Throws std::bad_alloc when the room cannot be had, corrupt beyond the parser's length limit.
    char* room(std::size_t length);
    // Throws as XLSXXML::parse.
    void parse();

private:
    struct Session;
    std::unique_ptr<Session> m_session;
    std::size_t m_length = 0;
};

// Reading of an attribute as a decimal integer with optional sign, the whole text and nothing
// else; nothing for an empty, non-numeric or out-of-range text.
bool parseInteger(std::string_view text, long long& out);

// Decodes, in place, the escapes a workbook writes into its text for characters XML cannot hold:
// "_xHHHH_" (four hexadecimal digits, either case) is the UTF-16 unit HHHH, a high and a low
// surrogate written one after the other are one character, and a lone surrogate or a NUL is
// U+FFFD. "_x005F_" is the underscore, so "_x005F_x0041_" reads as the text "_x0041_". Anything
// else stays as it is.
void decodeEscapedText(std::string& text);

} // namespace XLSXXML

} // namespace LQBatchRename::Infrastructure
