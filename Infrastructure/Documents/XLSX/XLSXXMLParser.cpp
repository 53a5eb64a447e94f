#include "Infrastructure/Documents/XLSX/XLSXXMLParser.h"

#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include <expat.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>

namespace LQBatchRename::Infrastructure {

namespace {

std::string_view localName(const char* qualified) {
    std::string_view name(qualified);
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct ParseState {
    XML_Parser parser = nullptr;
    XLSXXMLHandler* handler = nullptr;
    int depth = 0;
    bool insideCDATA = false;
    bool tooDeep = false;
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
        state.handler->startElement(localName(name), XLSXXMLHandler::Attributes(attributes));
    } catch (...) {
        stopWith(state);
    }
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto& state = *static_cast<ParseState*>(user);
    --state.depth;
    try {
        state.handler->endElement(localName(name));
    } catch (...) {
        stopWith(state);
    }
}

void XMLCALL onCharacters(void* user, const XML_Char* text, int length) {
    auto& state = *static_cast<ParseState*>(user);
    if (state.insideCDATA) return;
    try {
        state.handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
        stopWith(state);
    }
}

void XMLCALL onCDATAStart(void* user) { static_cast<ParseState*>(user)->insideCDATA = true; }
void XMLCALL onCDATAEnd(void* user) { static_cast<ParseState*>(user)->insideCDATA = false; }

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

const char* XLSXXMLHandler::Attributes::find(std::string_view name) const {
    for (const char** p = m_pairs; p && *p; p += 2) {
        if (name == *p) return p[1];
    }
    return nullptr;
}

namespace XLSXXML {

void parse(std::string_view bytes, XLSXXMLHandler& handler) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) throw std::bad_alloc();
    ParseState state;
    state.parser = parser.get();
    state.handler = &handler;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetCdataSectionHandler(parser.get(), onCDATAStart, onCDATAEnd);
    // No external entity is ever loaded: no external-entity handler, no parameter entities.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // Fed in slices: expat copies what it is given into a buffer of its own, and a small reused
    // buffer costs far less than one as large as the part (and keeps each length within int).
    constexpr std::size_t kSlice = std::size_t{64} << 10;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t length = std::min(kSlice, bytes.size() - offset);
        const bool final = offset + length == bytes.size();
        status = XML_Parse(parser.get(), bytes.data() + offset, static_cast<int>(length), final ? XML_TRUE : XML_FALSE);
        offset += length;
    } while (status == XML_STATUS_OK && offset < bytes.size());

    if (state.error) std::rethrow_exception(state.error);
    if (state.tooDeep || status != XML_STATUS_OK) throw XLSXReaderFailure::corrupt();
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

} // namespace XLSXXML

} // namespace LQBatchRename::Infrastructure
