#include "Infrastructure/Documents/XLSX/XLSXXMLParser.h"

#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include <expat.h>

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <memory>
#include <new>
#include <utility>

namespace LQBatchRename::Infrastructure {

// Named rather than anonymous: the part parse's session derives from these types.
namespace XLSXXMLSession {

// The part after the last ":", found in the same pass that finds the end of the name.
std::string_view localName(const char* qualified) {
    const char* start = qualified;
    const char* p = qualified;
    for (; *p; ++p) {
        if (*p == ':') start = p + 1;
    }
    return std::string_view(start, static_cast<std::size_t>(p - start));
}

struct ParseState {
    XML_Parser parser = nullptr;
    XLSXXMLHandler* handler = nullptr;
    XLSXDecodeBudget* budget = nullptr; // charged for every event, when there is one
    int depth = 0;
    bool insideCDATA = false;
    bool tooDeep = false;
    bool declaresDocumentType = false;
    std::exception_ptr error; // a handler's exception, rethrown after the parser stops
};

void stopWith(ParseState& state) {
    state.error = std::current_exception();
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<ParseState*>(user);
    if (++state.depth > XLSXXML::maximumDepth) {
        state.tooDeep = true;
        XML_StopParser(state.parser, XML_FALSE);
        return;
    }
    try {
        if (state.budget) state.budget->chargeWork(XLSXDecodeLimits::eventWork);
        state.handler->startElement(localName(name), XLSXXMLHandler::Attributes(attributes));
    } catch (...) {
        stopWith(state);
    }
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto& state = *static_cast<ParseState*>(user);
    --state.depth;
    try {
        if (state.budget) state.budget->chargeWork(XLSXDecodeLimits::eventWork);
        state.handler->endElement(localName(name));
    } catch (...) {
        stopWith(state);
    }
}

void XMLCALL onCharacters(void* user, const XML_Char* text, int length) {
    auto& state = *static_cast<ParseState*>(user);
    try {
        if (state.budget) state.budget->chargeWork(XLSXDecodeLimits::eventWork);
        if (state.insideCDATA) return;
        state.handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
        stopWith(state);
    }
}

// Workbook parts never declare a document type; one that does could define entities whose
// expansion multiplies the text far beyond the part's size, so the part is refused at once.
void XMLCALL onDoctypeStart(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& state = *static_cast<ParseState*>(user);
    state.declaresDocumentType = true;
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL onCDATAStart(void* user) { static_cast<ParseState*>(user)->insideCDATA = true; }
void XMLCALL onCDATAEnd(void* user) { static_cast<ParseState*>(user)->insideCDATA = false; }

// The parser's own memory for one part: what it holds now, against maximumParserBytes and the
// read's budget. The parser is C: an allocation past either answers null (the parser stops with
// its out-of-memory error) and `refused` says why.
// The budget already holds the working memory of a part's reading, the parser's buffer among it:
// what the parser takes is charged once it holds more than that share.
struct ParserMemory {
    static constexpr std::size_t heldInWorkingBytes = 2 * (XLSXXML::maximumTokenBytes + XLSXXML::sliceBytes);

    XLSXDecodeBudget* budget = nullptr;
    std::size_t held = 0;
    bool refused = false;

    static std::size_t charged(std::size_t bytes) { return bytes > heldInWorkingBytes ? bytes - heldInWorkingBytes : 0; }

    bool take(std::size_t bytes) noexcept {
        if (refused || bytes > XLSXXML::maximumParserBytes + heldInWorkingBytes - held) {
            refused = true;
            return false;
        }
        if (budget && !budget->tryChargeBytes(charged(held + bytes) - charged(held))) {
            refused = true;
            return false;
        }
        held += bytes;
        return true;
    }
    void give(std::size_t bytes) noexcept {
        if (budget) budget->release(charged(held) - charged(held - bytes));
        held -= bytes;
    }
};

// The account the parser's allocations go to on this thread while it creates a parser or reads
// (the parser's allocator takes no context of its own). A block carries its account, so it is
// given back to the account it came from wherever it is freed.
thread_local ParserMemory* t_parserMemory = nullptr;

class ChargingParserMemory {
public:
    explicit ChargingParserMemory(ParserMemory& memory) : m_previous(std::exchange(t_parserMemory, &memory)) {}
    ~ChargingParserMemory() { t_parserMemory = m_previous; }
    ChargingParserMemory(const ChargingParserMemory&) = delete;
    ChargingParserMemory& operator=(const ChargingParserMemory&) = delete;

private:
    ParserMemory* m_previous;
};

struct alignas(std::max_align_t) ParserBlock {
    ParserMemory* memory;
    std::size_t size;
};

void* XMLCALL parserMalloc(std::size_t size) {
    ParserMemory* memory = t_parserMemory;
    if (memory && !memory->take(size)) return nullptr;
    auto* block = static_cast<ParserBlock*>(std::malloc(sizeof(ParserBlock) + size));
    if (!block) {
        if (memory) memory->give(size);
        return nullptr;
    }
    block->memory = memory;
    block->size = size;
    return block + 1;
}

void XMLCALL parserFree(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<ParserBlock*>(pointer) - 1;
    if (block->memory) block->memory->give(block->size);
    std::free(block);
}

void* XMLCALL parserRealloc(void* pointer, std::size_t size) {
    if (!pointer) return parserMalloc(size);
    auto* block = static_cast<ParserBlock*>(pointer) - 1;
    ParserMemory* memory = block->memory;
    const std::size_t old = block->size;
    if (memory && size > old && !memory->take(size - old)) return nullptr;
    auto* moved = static_cast<ParserBlock*>(std::realloc(block, sizeof(ParserBlock) + size));
    if (!moved) {
        if (memory && size > old) memory->give(size - old);
        return nullptr;
    }
    if (memory && size < old) memory->give(old - size);
    moved->size = size;
    return moved + 1;
}

const XML_Memory_Handling_Suite kParserMemorySuite{parserMalloc, parserRealloc, parserFree};

XML_Parser createParser(ParserMemory& memory) {
    ChargingParserMemory charging(memory);
    return XML_ParserCreate_MM(nullptr, &kParserMemorySuite, nullptr);
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace XLSXXMLSession

const char* XLSXXMLHandler::Attributes::find(std::string_view name) const {
    for (const char** p = m_pairs; p && *p; p += 2) {
        if (name == *p) return p[1];
    }
    return nullptr;
}

namespace XLSXXMLSession {

// A parser set up for one part, with its handler.
struct ParserSession {
    ParserMemory memory; // outlives the parser, whose blocks point at it
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser;
    ParseState state;

    ParserSession(XLSXXMLHandler& handler, XLSXDecodeBudget* budget)
        : memory{budget}, parser(createParser(memory)) {
        if (!parser) {
            if (memory.refused) throw XLSXReaderFailure::unsupportedFeature();
            throw std::bad_alloc();
        }
        state.parser = parser.get();
        state.handler = &handler;
        state.budget = budget;
        XML_SetUserData(parser.get(), &state);
        XML_SetElementHandler(parser.get(), onStart, onEnd);
        XML_SetCharacterDataHandler(parser.get(), onCharacters);
        XML_SetCdataSectionHandler(parser.get(), onCDATAStart, onCDATAEnd);
        XML_SetStartDoctypeDeclHandler(parser.get(), onDoctypeStart);
        // No external entity is ever loaded: no external-entity handler, no parameter entities.
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    }

    // Rethrows a handler's exception, or throws corrupt when the part did not read.
    void finish(XML_Status status) const {
        if (state.error) std::rethrow_exception(state.error);
        if (memory.refused) throw XLSXReaderFailure::unsupportedFeature();
        if (state.tooDeep || state.declaresDocumentType || status != XML_STATUS_OK) throw XLSXReaderFailure::corrupt();
    }
};

} // namespace XLSXXMLSession

namespace XLSXXML {

struct PartParse::Session : XLSXXMLSession::ParserSession {
    using XLSXXMLSession::ParserSession::ParserSession;
};

PartParse::PartParse(XLSXXMLHandler& handler, XLSXDecodeBudget* budget) : m_budget(budget) {
    if (m_budget) m_budget->chargeBytes(workingBytes);
    try {
        m_session = std::make_unique<Session>(handler, budget);
    } catch (...) {
        if (m_budget) m_budget->release(workingBytes);
        throw;
    }
}

PartParse::~PartParse() {
    m_session.reset();
    if (m_budget) m_budget->release(workingBytes);
}

void PartParse::feed(std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t length = std::min(sliceBytes, piece.size());
        feedSlice(piece.data(), length, false);
        piece.remove_prefix(length);
    }
}

void PartParse::finish() { feedSlice(nullptr, 0, true); }

void PartParse::feedSlice(const char* data, std::size_t length, bool final) {
    // The slice is paid for before it is read; the charge also looks at the stop token.
    if (m_budget) m_budget->chargeWork(static_cast<std::int64_t>(length));
    XML_Parser parser = m_session->parser.get();
    const XML_Status status = [&] {
        XLSXXMLSession::ChargingParserMemory charging(m_session->memory);
        return XML_Parse(parser, data, static_cast<int>(length), final ? XML_TRUE : XML_FALSE);
    }();
    if (status != XML_STATUS_OK) m_session->finish(status);
    m_fed += length;
    if (final) {
        m_session->finish(status);
        return;
    }
    // Outside a callback the parser's position is just past its last event: what lies beyond is a
    // token it has not seen the end of, and reads again with the next slice.
    const XML_Index position = XML_GetCurrentByteIndex(parser);
    if (position >= 0 && m_fed - static_cast<std::size_t>(position) > maximumTokenBytes) {
        throw XLSXReaderFailure::unsupportedFeature();
    }
}

void parse(std::string_view bytes, XLSXXMLHandler& handler, XLSXDecodeBudget* budget) {
    PartParse parse(handler, budget);
    parse.feed(bytes);
    parse.finish();
}

bool parseInteger(std::string_view text, long long& out) {
    if (text.empty()) return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+') return false;
    }
    long long value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) return false;
    out = value;
    return true;
}

namespace {

// The UTF-16 unit of the escape at `at`, when one starts there.
std::optional<char32_t> xlsxEscapedTextUnit(std::string_view text, std::size_t at) {
    if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
    char32_t unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        unit <<= 4;
        if (c >= '0' && c <= '9') unit |= static_cast<char32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') unit |= static_cast<char32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') unit |= static_cast<char32_t>(c - 'A' + 10);
        else return std::nullopt;
    }
    return unit;
}

// Writes `scalar` as UTF-8 at `out`; answers the bytes written (at most 4).
std::size_t xlsxWriteEscapedScalarUTF8(char32_t scalar, char* out) {
    if (scalar < 0x80) {
        out[0] = static_cast<char>(scalar);
        return 1;
    }
    if (scalar < 0x800) {
        out[0] = static_cast<char>(0xC0 | (scalar >> 6));
        out[1] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 2;
    }
    if (scalar < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (scalar >> 12));
        out[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (scalar >> 18));
    out[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 4;
}

} // namespace

void decodeEscapedText(std::string& text) {
    std::size_t at = text.find("_x");
    if (at == std::string::npos) return;
    // Every escape is 7 bytes and becomes at most 3 (4 for a pair of 14), so the text is written
    // over itself from the front.
    std::size_t written = at;
    while (at < text.size()) {
        const auto unit = text[at] == '_' ? xlsxEscapedTextUnit(text, at) : std::nullopt;
        if (!unit) {
            text[written++] = text[at++];
            continue;
        }
        char32_t scalar = *unit;
        std::size_t consumed = 7;
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            const auto low = xlsxEscapedTextUnit(text, at + 7);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
                consumed = 14;
            } else {
                scalar = 0xFFFD;
            }
        } else if ((scalar >= 0xDC00 && scalar <= 0xDFFF) || scalar == 0) {
            scalar = 0xFFFD;
        }
        written += xlsxWriteEscapedScalarUTF8(scalar, text.data() + written);
        at += consumed;
    }
    text.resize(written);
}

} // namespace XLSXXML

} // namespace LQBatchRename::Infrastructure
