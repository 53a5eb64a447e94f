#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class XLSXDecodeBudget;

// The event-driven XML reading shared by every workbook part: namespace processing off (names
// arrive as written), elements recognised by their local name (the part after the last ":"),
// attributes matched exactly as written ("r:id"), character data delivered in pieces, CDATA
// sections delivering nothing, no external entities loaded, entity amplification refused.
// A part that is not well-formed, or nests elements deeper than maximumDepth, throws corrupt.
// Handlers may throw: the part's reading stops and the exception passes through.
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
// The parser takes a part in slices of this size; between two slices it looks at the stop token.
inline constexpr std::size_t sliceBytes = std::size_t{256} << 10;
// The longest piece of markup read (a start tag with its attributes, a comment, a processing
// instruction, a declaration): a longer one is refused with unsupportedFeature. Character data
// has no such bound; it reaches the handler in pieces. The parser looks at a token it has not seen
// the end of again with every slice, so the bound keeps the work per byte of a part constant.
inline constexpr std::size_t maximumTokenBytes = std::size_t{1} << 20;
// The memory one part's reading holds whatever the part's size: the parser's buffer (an unfinished
// token and a slice, while it grows) and the piece being handed over.
inline constexpr std::size_t workingBytes = 3 * (maximumTokenBytes + sliceBytes);

// The memory the parser itself may take for one part beside its buffer (held in workingBytes): its tables of the names
// it has met (every distinct element and attribute name is kept for the part's whole reading), its
// attribute lists and its pools. A workbook part names a few dozen elements and attributes; a part
// that makes the parser take more is refused with unsupportedFeature, and with a budget what the
// parser takes is also held in the budget's decoded bytes while the part is read.
inline constexpr std::size_t maximumParserBytes = std::size_t{32} << 20;

// Reads one part held whole. With a budget: the parse work is charged to it (every byte, and
// every event), the working memory is held in its decoded bytes while the part is read, and its
// stop token is looked at with every slice and every event.
void parse(std::string_view bytes, XLSXXMLHandler& handler, XLSXDecodeBudget* budget = nullptr);

// The same reading for a part handed over in pieces as it is produced (an entry inflated piece by
// piece): feed() each piece in order, then finish(). A part is never held whole.
class PartParse {
public:
    PartParse(XLSXXMLHandler& handler, XLSXDecodeBudget* budget);
    ~PartParse();
    PartParse(const PartParse&) = delete;
    PartParse& operator=(const PartParse&) = delete;

    // Throws as XLSXXML::parse; after a throw the object only goes away.
    void feed(std::string_view piece);
    void finish();

private:
    struct Session;
    void feedSlice(const char* data, std::size_t length, bool final);
    std::unique_ptr<Session> m_session;
    XLSXDecodeBudget* m_budget;
    std::size_t m_fed = 0;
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
