/*
 * Assembles archives in memory as byte strings, along with the workbook XML that goes into them.
 * Archive::build() writes each entry's local header and payload to the output while collecting the
 * matching central directory record in a second string, then appends that directory, the optional
 * ZIP64 structures and the end record. Override fields replace the value that would otherwise be
 * computed, so a test can falsify one number and leave the rest consistent. The XML helpers feed
 * minimalWorkbook, whose returned Archive can still be altered before build() is called.
 */
#pragma once

// A ZIP writer for tests that can be told to lie: wrong sizes, CRCs, flags, methods, names,
// ZIP64 records and locators. The default output is a valid archive.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZIPTest {

// Negative window bits (-15) make zlib emit a bare deflate stream without its own header and
// checksum, which is the form ZIP method 8 stores.
inline std::string deflateRaw(const std::string& data) {
    z_stream stream;
    // Zeroed allocator fields make zlib use its default allocation functions; they must be set
    // before deflateInit2 reads them.
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound needs the initialised stream and gives a worst-case size, so one deflate call
    // with Z_FINISH can reach Z_STREAM_END. The string is cut to the bytes really produced
    // afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::uint32_t crcOf(const std::string& data) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Appends the low byte first, as ZIP requires: 0x1234 becomes 34 12. Bits above the field width
// are dropped without an error, so 65536 is written here as 0; put32 and put64 work the same way.
inline void put16(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put32(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct Entry {
    std::string name;
    std::string data;
    std::uint16_t method = 8; // 0 stored, 8 deflated, anything else written stored
    // Lies (absent = the truth).
    std::optional<std::uint32_t> crc;
    // Also reaches the local header, unless zeroLocalSizesAndCRC is set, and the ZIP64 extra
    // block. The same holds for uncompressedSize.
    std::optional<std::uint64_t> compressedSize;   // central record
    std::optional<std::uint64_t> uncompressedSize; // central record
    // Replaces the stored bytes as they are, with no compression. The default compressed size then
    // follows the payload, while the CRC and uncompressed size still come from `data`.
    std::optional<std::string> payload;            // the bytes stored after the local header
    std::uint16_t centralFlags = 0;
    std::uint16_t localFlags = 0;
    std::optional<std::uint16_t> localMethod;
    std::optional<std::string> localName;
    // Zeroes the three local fields only. Flag bit 3 has to be set through localFlags and
    // centralFlags, and any descriptor bytes have to be part of `payload`.
    bool zeroLocalSizesAndCRC = false; // as written with a trailing data descriptor (flag bit 3)
    bool zip64Fields = false;          // sizes and offset as all-ones markers plus an id-1 extra block
    bool zip64ExtraMissing = false;    // markers without the extra block
    std::optional<std::uint16_t> diskStart;

    Entry(std::string n, std::string d, std::uint16_t m = 8) : name(std::move(n)), data(std::move(d)), method(m) {}
};

struct Archive {
    std::vector<Entry> entries;
    std::string comment;
    bool zip64End = false;           // end record with 0xFFFF / 0xFFFFFFFF and a ZIP64 record + locator
    std::uint32_t locatorDiskCount = 1;
    // Affects the classic end record only; the disk numbers in the ZIP64 record stay 0.
    std::optional<std::uint16_t> endDiskNumber;
    std::optional<std::uint64_t> recordCountOverride; // both count fields (classic) or ZIP64 totals
    std::string trailing;            // bytes after the end record

    // Works on a const Archive and recomputes everything, so a test can change a field and build
    // again.
    std::string build() const {
        std::string out;
        std::string central;
        for (const Entry& e : entries) {
            // An explicit payload wins over the method. Without one, only method 8 compresses:
            // method 12 with data "abc" stores "abc" unchanged under a header that says 12.
            std::string stored = e.payload ? *e.payload : (e.method == 8 ? deflateRaw(e.data) : e.data);
            const std::uint32_t crc = e.crc.value_or(crcOf(e.data));
            const std::uint64_t compressed = e.compressedSize.value_or(stored.size());
            const std::uint64_t uncompressed = e.uncompressedSize.value_or(e.data.size());
            // Taken before the local header is appended, because the central record must point at
            // the header's first byte.
            const std::uint64_t offset = out.size();
            const std::string& localName = e.localName ? *e.localName : e.name;

            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, e.localFlags);
            put16(out, e.localMethod.value_or(e.method));
            // Modification time and date, two 16-bit fields written as one zero, which keeps the
            // output reproducible.
            put32(out, 0);
            put32(out, e.zeroLocalSizesAndCRC ? 0 : crc);
            put32(out, e.zeroLocalSizesAndCRC ? 0 : compressed);
            put32(out, e.zeroLocalSizesAndCRC ? 0 : uncompressed);
            put16(out, localName.size());
            put16(out, 0);
            out += localName;
            out += stored;

            // Either flag puts the markers in the central record, but only zip64Fields fills
            // `extra`. Local headers keep plain 32-bit sizes in both cases.
            const bool markers = e.zip64Fields || e.zip64ExtraMissing;
            std::string extra;
            if (e.zip64Fields) {
                put16(extra, 1);
                // Length of the block body: three 8-byte values, 3 * 8 = 24. Their order is fixed
                // by the format: uncompressed size, compressed size, offset.
                put16(extra, 24);
                put64(extra, uncompressed);
                put64(extra, compressed);
                put64(extra, offset);
            }
            put32(central, 0x02014b50);
            put16(central, 45);
            put16(central, 45);
            put16(central, e.centralFlags);
            put16(central, e.method);
            put32(central, 0);
            put32(central, crc);
            put32(central, markers ? 0xFFFFFFFF : compressed);
            put32(central, markers ? 0xFFFFFFFF : uncompressed);
            put16(central, e.name.size());
            put16(central, extra.size());
            put16(central, 0);
            put16(central, e.diskStart.value_or(0));
            put16(central, 0);
            put32(central, 0);
            put32(central, markers ? 0xFFFFFFFF : offset);
            central += e.name;
            central += extra;
        }
        // Must be read before the directory is appended, since the end records store where it
        // starts.
        const std::uint64_t centralOffset = out.size();
        out += central;
        const std::uint64_t count = recordCountOverride.value_or(entries.size());
        if (zip64End) {
            // The locator written after this record refers back to it by this offset.
            const std::uint64_t recordOffset = out.size();
            put32(out, 0x06064b50);
            // The record's size without its signature and this size field: 2 + 2 + 4 + 4 + 4 * 8 =
            // 44.
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, 0);
            put32(out, 0);
            // Entries on this disk, then entries in total. Both take the same value, so an
            // override changes them together.
            put64(out, count);
            put64(out, count);
            put64(out, central.size());
            put64(out, centralOffset);
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, recordOffset);
            put32(out, locatorDiskCount);
        }
        put32(out, 0x06054b50);
        put16(out, endDiskNumber.value_or(0));
        put16(out, 0);
        put16(out, zip64End ? 0xFFFF : count);
        put16(out, zip64End ? 0xFFFF : count);
        put32(out, zip64End ? 0xFFFFFFFF : central.size());
        put32(out, zip64End ? 0xFFFFFFFF : centralOffset);
        // Covers the comment alone, so `trailing` lies outside the length the end record declares.
        put16(out, comment.size());
        out += comment;
        out += trailing;
        return out;
    }
};

// The smallest workbook the reader accepts, with one worksheet whose sheetData is given.
inline std::string workbookXML(const std::string& sheets = R"(<sheet name="Sheet1" sheetId="1" r:id="rId1"/>)",
                               const std::string& workbookPr = "") {
    // Both arguments are inserted without escaping, so they must already be valid XML. The default
    // sheet's r:id, rId1, has to match a relationship id in the workbook's .rels part.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
           workbookPr + "<sheets>" + sheets + "</sheets></workbook>";
}

// `kind` becomes the last segment of the relationship type URI, and no argument is escaped.
inline std::string relationship(const std::string& id, const std::string& kind, const std::string& target) {
    return R"(<Relationship Id=")" + id + R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" +
           kind + R"(" Target=")" + target + R"("/>)";
}

inline std::string relationshipsXML(const std::string& relationships =
                                        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)") {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           relationships + "</Relationships>";
}

inline std::string worksheetXML(const std::string& sheetData) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           sheetData + "</sheetData></worksheet>";
}

// A workbook archive with one sheet holding `sheetData`, plus optional shared strings and styles.
inline Archive minimalWorkbook(const std::string& sheetData, const std::string& sharedStrings = "",
                               const std::string& styles = "") {
    // The relationship list grows together with the parts, so an omitted part leaves no dangling
    // relationship. Targets are relative to xl/. Ids are fixed per part: with styles but no shared
    // strings, the list holds rId1 and rId3.
    std::string relationships =
        relationship("rId1", "worksheet", "worksheets/sheet1.xml");
    Archive archive;
    archive.entries.emplace_back("xl/workbook.xml", workbookXML());
    if (!sharedStrings.empty()) {
        relationships += relationship("rId2", "sharedStrings", "sharedStrings.xml");
        archive.entries.emplace_back("xl/sharedStrings.xml", sharedStrings);
    }
    if (!styles.empty()) {
        relationships += relationship("rId3", "styles", "styles.xml");
        archive.entries.emplace_back("xl/styles.xml", styles);
    }
    archive.entries.emplace_back("xl/_rels/workbook.xml.rels", relationshipsXML(relationships));
    archive.entries.emplace_back("xl/worksheets/sheet1.xml", worksheetXML(sheetData));
    return archive;
}

} // namespace ZIPTest
