#include "App/Documents/OOXMLDocumentReopenerV1.h"

#include "Packages/Support/StoredZIPArchiveV1.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Packages/Support/SHA256.h"
#include "Packages/Support/UnicodeText.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <initializer_list>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace LQBatchRename {

using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::ExtractionOutputFormat;

namespace SupportedDocumentPayloadValidatorV1 {

namespace {

std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// UTF-8 validity with ASCII skipped eight bytes at a time: the non-ASCII runs between ASCII
// bytes are checked whole (a well-formed sequence never holds an ASCII byte).
bool isUTF8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < size && data[end] >= 0x80) ++end;
        if (!BatchRenameCore::UnicodeText::isValidUTF8(asText(data + i, end - i))) return false;
        i = end;
    }
    return true;
}

struct ParseState {
    XML_Parser parser;
    bool refused = false;
};

void XMLCALL refuseDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* state = static_cast<ParseState*>(userData);
    state->refused = true;
    XML_StopParser(state->parser, XML_FALSE);
}

} // namespace

const MarkerTable& markers(ExtractionOutputFormat format) {
    static const MarkerTable docx{
        {"[Content_Types].xml", {"wordprocessingml.document.main+xml"}},
        {"_rels/.rels", {"officeDocument", "word/document.xml"}},
        {"word/document.xml", {"wordprocessingml/2006/main", "<w:body>"}},
    };
    static const MarkerTable xlsx{
        {"[Content_Types].xml", {"spreadsheetml.sheet.main+xml", "worksheet+xml"}},
        {"_rels/.rels", {"officeDocument", "xl/workbook.xml"}},
        {"xl/workbook.xml", {"spreadsheetml/2006/main", "<sheets>"}},
        {"xl/_rels/workbook.xml.rels", {"relationships/worksheet", "worksheets/sheet1.xml"}},
        {"xl/worksheets/sheet1.xml", {"spreadsheetml/2006/main", "<sheetData>"}},
    };
    static const MarkerTable none;
    switch (format) {
    case ExtractionOutputFormat::docx: return docx;
    case ExtractionOutputFormat::xlsx: return xlsx;
    case ExtractionOutputFormat::txt: return none;
    }
    return none;
}

namespace {

// One parse of the concatenation of `segments`, with no document type declaration allowed.
bool parses(std::initializer_list<std::string_view> segments) {
    // The parser reads UTF-8 whatever the declaration says; the caller checks UTF-8 itself too.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) return false;
    ParseState state{parser};
    XML_SetUserData(parser, &state);
    XML_SetStartDoctypeDeclHandler(parser, refuseDoctype);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // Fed in pieces: the parser copies what it is given into a buffer of its own, and a
    // small buffer reused for every piece is far cheaper than one as large as the part.
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    bool ok = true;
    const std::string_view* last = segments.end() - 1;
    for (const std::string_view* segment = segments.begin(); ok && segment != segments.end(); ++segment) {
        std::size_t at = 0;
        do {
            const std::size_t length = std::min(kChunk, segment->size() - at);
            const bool final = segment == last && at + length == segment->size();
            ok = XML_Parse(parser, segment->data() + at, static_cast<int>(length), final ? 1 : 0) == XML_STATUS_OK;
            at += length;
        } while (ok && at < segment->size());
    }
    XML_ParserFree(parser);
    return ok && !state.refused;
}

// Where a large part of our own layout may be cut for checking in parallel: before each
// `cut`, which the layout puts inside the elements that `opening` starts and `closing` ends.
struct SplitHint {
    std::string_view part;
    std::string_view cut;
    std::string_view opening; // start tags of the open elements, attributes left out
    std::string_view closing; // their end tags, innermost first
};

constexpr SplitHint kSplitHints[] = {
    {"xl/worksheets/sheet1.xml", "<row ", "<worksheet><sheetData>", "</sheetData></worksheet>"},
    {"word/document.xml", "<w:p>", "<w:document><w:body>", "</w:body></w:document>"},
};

const SplitHint* splitHintFor(std::string_view part) {
    for (const SplitHint& hint : kSplitHints) {
        if (hint.part == part) return &hint;
    }
    return nullptr;
}

// Well-formedness of a large part, checked in pieces on several threads. The part is cut
// before occurrences of the hint's `cut`; each piece is parsed with the start tags of the
// elements it is expected to lie in written before it (not for the first piece) and their end
// tags after it (not for the last). When every piece parses, the whole part is well-formed: a
// piece that parses leaves the parser in element content with exactly the expected elements
// open, so the pieces join into one well-formed document. A cut that is not where the layout
// puts it (inside a comment, in other elements, in a foreign file) only makes a piece fail,
// and any failure is decided by one parse of the whole part, so the answer is always that of
// the single parse.
bool isWellFormedInPieces(std::string_view xml, const SplitHint& hint) {
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = std::min<std::size_t>({threads, 8, xml.size() / kPieceBytes});
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < wanted; ++k) {
        const std::size_t at = xml.find(hint.cut, std::max(cuts.back() + 1, k * xml.size() / wanted));
        if (at == std::string_view::npos) break;
        cuts.push_back(at);
    }
    if (cuts.size() < 2) return parses({xml});
    cuts.push_back(xml.size());

    const std::size_t pieces = cuts.size() - 1;
    const auto parsePiece = [&](std::size_t i) {
        const std::string_view body = xml.substr(cuts[i], cuts[i + 1] - cuts[i]);
        return parses({i == 0 ? std::string_view{} : hint.opening, body, i + 1 == pieces ? std::string_view{} : hint.closing});
    };
    std::vector<std::future<bool>> others;
    bool ok = true;
    try {
        for (std::size_t i = 1; i < pieces; ++i) others.push_back(std::async(std::launch::async, parsePiece, i));
    } catch (const std::system_error&) {
        ok = false; // no thread to be had: the single parse below decides
    }
    ok = parsePiece(0) && ok;
    for (auto& other : others) ok = other.get() && ok;
    return ok || parses({xml});
}

} // namespace

bool isWellFormedXML(const std::uint8_t* data, std::size_t size) {
    return parses({asText(data, size)});
}

void validateArchive(const std::vector<std::uint8_t>& archive, const MarkerTable& markers) {
    StoredZIPArchiveV1::EntryViews entries;
    try {
        entries = StoredZIPArchiveV1::decodeViews(archive.data(), archive.size());
    } catch (const StoredZIPArchiveErrorV1&) {
        throw DocumentAdapterErrorV1::reopenFailed();
    }
    for (const auto& [path, required] : markers) {
        const auto entry = entries.find(path);
        if (entry == entries.end() || entry->second.empty()) throw DocumentAdapterErrorV1::reopenFailed();
        const std::span<const std::uint8_t> bytes = entry->second;
        const std::string_view text = asText(bytes.data(), bytes.size());
        const SplitHint* hint = splitHintFor(path);
        const bool wellFormed = hint != nullptr ? isWellFormedInPieces(text, *hint) : parses({text});
        if (!isUTF8(bytes) || !wellFormed) {
            throw DocumentAdapterErrorV1::reopenFailed();
        }
        for (const auto& marker : required) {
            if (text.find(marker) == std::string_view::npos) throw DocumentAdapterErrorV1::reopenFailed();
        }
    }
}

void validate(const PersistedDocumentPayloadV1& payload) {
    switch (payload.format) {
    case ExtractionOutputFormat::txt:
        if (!isUTF8(payload.bytes)) {
            throw DocumentAdapterErrorV1::reopenFailed();
        }
        return;
    case ExtractionOutputFormat::docx:
    case ExtractionOutputFormat::xlsx: validateArchive(payload.bytes, markers(payload.format)); return;
    }
    throw DocumentAdapterErrorV1::reopenFailed();
}

} // namespace SupportedDocumentPayloadValidatorV1

DocumentOpenability EffectBoundDocumentReopenerV1::reopenAndValidate(const Infrastructure::DocumentResult& result) {
    if (!result.isJournalOwned) throw DocumentAdapterErrorV1::outputNotJournalOwned();
    const PersistedDocumentPayloadV1 payload = m_reader->readPersistedDocument(result.outputIdentity);
    if (payload.contentDigest != result.contentDigest) throw DocumentAdapterErrorV1::digestMismatch();
    const std::string_view bytes(reinterpret_cast<const char*>(payload.bytes.data()), payload.bytes.size());

    // A large payload is digested on a second thread while it is validated; a digest that
    // differs is reported first, whatever the validation found.
    constexpr std::size_t kConcurrentDigestThreshold = std::size_t{1} << 20;
    std::future<std::string> digest;
    if (bytes.size() >= kConcurrentDigestThreshold) {
        try {
            digest = std::async(std::launch::async, [bytes] { return BatchRenameCore::sha256Hex(bytes); });
        } catch (const std::system_error&) {
            // No thread to be had: digest in turn below.
        }
    }
    const bool concurrent = digest.valid();
    std::exception_ptr invalid;
    if (concurrent) {
        try {
            SupportedDocumentPayloadValidatorV1::validate(payload);
        } catch (...) {
            invalid = std::current_exception();
        }
    }
    const std::string recomputed = concurrent ? digest.get() : BatchRenameCore::sha256Hex(bytes);
    if (recomputed != result.contentDigest) throw DocumentAdapterErrorV1::digestMismatch();
    if (invalid) std::rethrow_exception(invalid);
    if (!concurrent) SupportedDocumentPayloadValidatorV1::validate(payload);
    return DocumentOpenability::reopenValidated;
}

} // namespace LQBatchRename
