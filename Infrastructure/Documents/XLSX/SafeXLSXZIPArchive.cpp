/*
 * Reads parts out of a ZIP archive held in memory and refuses records that do not agree with each
 * other. The first call that needs the directory finds the end record, walks the central directory
 * and builds an index by normalized name; later calls share that index or its failure. A read then
 * checks the entry's local header, takes a view of its stored bytes, and delivers them whole or in
 * pieces, inflated if necessary, with size and CRC compared. Damage, encryption and unsupported
 * features surface as XLSXReaderFailure.
 */
#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"

#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Packages/Support/SafeRelativePath.h"
#include "Packages/Support/UnicodeText.h"

#include <zlib.h>

#include <cstring>
#include <unordered_map>

namespace LQBatchRename::Infrastructure {

namespace UnicodeText = BatchRenameCore::UnicodeText;

namespace {

// Sizes in bytes of the fixed part of each record; names, extra fields and comments follow it and
// are added from their length fields.
constexpr std::int64_t kEndRecordSize = 22;
constexpr std::int64_t kLargestComment = 65'535;
constexpr std::int64_t kLocatorSize = 20;
constexpr std::int64_t kZIP64RecordSize = 56;
constexpr std::int64_t kCentralHeaderSize = 46;
constexpr std::int64_t kLocalHeaderSize = 30;
constexpr std::int64_t kMaximumDeflateRatio = 1032;

// Signatures as a little-endian read gives them: 0x06054b50 lies in the archive as the bytes 50 4b
// 05 06, which begin with "PK".
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kZIP64RecordSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

[[noreturn]] void fail(XLSXReaderFailure::Case kind) { throw XLSXReaderFailure(kind); }
[[noreturn]] void corrupt() { fail(XLSXReaderFailure::Case::corrupt); }
[[noreturn]] void unsupported() { fail(XLSXReaderFailure::Case::unsupportedFeature); }

// Bounded little-endian readers over the archive bytes: an offset that is negative or leaves
// too few bytes reads as 0.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : m_data(data) {}
    std::int64_t size() const { return static_cast<std::int64_t>(m_data.size()); }

    std::uint64_t read(std::int64_t offset, int width) const {
        // Subtracting from the size avoids an overflow that offset + width could have. For data
        // shorter than width the right side is negative, so such reads give 0 as well.
        if (offset < 0 || offset > size() - width) return 0;
        std::uint64_t value = 0;
        // Goes from the highest byte down, so the first byte ends up lowest: the bytes 50 4b read
        // as 0x4b50.
        for (int i = width - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(m_data[static_cast<std::size_t>(offset + i)]);
        }
        return value;
    }
    std::uint16_t read16(std::int64_t offset) const { return static_cast<std::uint16_t>(read(offset, 2)); }
    std::uint32_t read32(std::int64_t offset) const { return static_cast<std::uint32_t>(read(offset, 4)); }
    std::uint64_t read64(std::int64_t offset) const { return read(offset, 8); }

    // Caller has checked the range.
    std::string_view slice(std::int64_t offset, std::int64_t length) const {
        return m_data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

private:
    std::string_view m_data;
};

// a + b for non-negative operands; nothing on signed 64-bit overflow.
std::optional<std::int64_t> add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// For sums of offsets and sizes taken from the archive, where an overflow can only mean damage.
std::int64_t addOrCorrupt(std::int64_t a, std::int64_t b) {
    const auto sum = add(a, b);
    if (!sum) corrupt();
    return *sum;
}

// Searches backwards, because the record sits at the end with only a comment after it. A comment
// has at most 65,535 bytes, so no more than the last 65,557 bytes are in question.
std::int64_t findEndRecord(const ByteReader& data) {
    const std::int64_t length = data.size();
    if (length < kEndRecordSize) corrupt();
    const std::int64_t lowest = std::max<std::int64_t>(0, length - (kEndRecordSize + kLargestComment));
    for (std::int64_t candidate = length - kEndRecordSize; candidate >= lowest; --candidate) {
        if (data.read32(candidate) != kEndSignature) continue;
        // The signature bytes can also occur by chance, so a match counts only if its comment
        // reaches exactly to the end. In an archive of 100 bytes with a 10-byte comment the record
        // is at 68, as 68 + 22 + 10 = 100.
        if (candidate + kEndRecordSize + data.read16(candidate + 20) == length) return candidate;
    }
    corrupt();
}

// Where the central directory lies, from offset up to but not including end. The count takes in
// directory records as well as files.
struct DirectoryBounds {
    std::int64_t count = 0;
    std::int64_t offset = 0;
    std::int64_t end = 0;
};

// Follows the locator, which stands directly before the end record, to the ZIP64 record with the
// 64-bit counts and offsets. A missing or unusable locator or record is unsupported, while a
// record that contradicts itself or its position is corrupt.
DirectoryBounds zip64DirectoryInfo(const ByteReader& data, std::int64_t endRecord) {
    if (endRecord < kLocatorSize) unsupported();
    const std::int64_t locator = endRecord - kLocatorSize;
    if (data.read32(locator) != kLocatorSignature) unsupported();
    // The record has to be on disk 0 of an archive that consists of one disk.
    if (data.read32(locator + 4) != 0 || data.read32(locator + 16) != 1) unsupported();
    const std::uint64_t recordRaw = data.read64(locator + 8);
    // Comes before the cast, so that neither the signed offset nor the sum with the record size
    // below can overflow.
    if (recordRaw > static_cast<std::uint64_t>(INT64_MAX - kZIP64RecordSize)) unsupported();
    const auto record = static_cast<std::int64_t>(recordRaw);
    if (record + kZIP64RecordSize > endRecord || data.read32(record) != kZIP64RecordSignature) unsupported();

    const std::uint64_t recordSize = data.read64(record + 4);
    // The size field leaves out the signature and itself, 12 bytes together, so the smallest
    // record of 56 bytes declares 44.
    if (recordSize < 44) corrupt();
    // The first test keeps the declared size small enough for the cast and the sum in the second.
    if (recordSize > static_cast<std::uint64_t>(endRecord) || record + 12 + static_cast<std::int64_t>(recordSize) > endRecord) {
        corrupt();
    }
    if (data.read32(record + 16) != 0 || data.read32(record + 20) != 0) corrupt();
    // A value above the signed range turns negative in these casts and is caught by the sign
    // checks below.
    const auto onDisk = static_cast<std::int64_t>(data.read64(record + 24));
    const auto total = static_cast<std::int64_t>(data.read64(record + 32));
    const auto size = static_cast<std::int64_t>(data.read64(record + 40));
    const auto offset = static_cast<std::int64_t>(data.read64(record + 48));
    if (onDisk != total || total < 0) corrupt();
    if (size < 0 || offset < 0) corrupt();
    const auto end = add(offset, size);
    // The directory has to end at or before the ZIP64 record, so the two cannot overlap.
    if (!end || *end > record) corrupt();
    if (total < 1) corrupt();
    return {total, offset, *end};
}

// Starts out with the values of the central header; those the header marks as too large for their
// field are replaced from the extra field.
struct ZIP64Values {
    std::uint64_t uncompressedSize;
    std::uint64_t compressedSize;
    std::uint64_t localOffset;
    std::uint64_t diskStart;
};

// Walks the blocks of an extra field, each with a 2-byte id, a 2-byte length and its content. The
// ZIP64 block holds only the values the header marked, in a fixed order, so the needed flags also
// decide where a value lies: if only the offset is needed, it is the first 8 bytes. Other blocks
// are skipped but still have to fit.
void readZIP64Extra(const ByteReader& data, std::int64_t at, std::int64_t length, ZIP64Values& values,
                    bool uncompressedNeeded, bool compressedNeeded, bool offsetNeeded, bool diskNeeded) {
    bool haveUncompressed = false, haveCompressed = false, haveOffset = false, haveDisk = false;
    const std::int64_t end = at + length; // within the directory, checked by the caller
    std::int64_t cursor = at;
    // Each round moves on by at least the 4 bytes of a block header, so the loop ends even with
    // empty blocks.
    while (cursor < end) {
        if (cursor + 4 > end) corrupt();
        const std::uint16_t id = data.read16(cursor);
        const std::int64_t blockStart = cursor + 4;
        const std::int64_t blockEnd = blockStart + data.read16(cursor + 2);
        if (blockEnd > end) corrupt();
        if (id == 0x0001) {
            std::int64_t p = blockStart;
            // Reads the next value and moves p past it, so the calls below must stay in this
            // order.
            auto take = [&](int width, std::uint64_t& out, bool& have) {
                if (p + width > blockEnd) corrupt();
                out = data.read(p, width);
                have = true;
                p += width;
            };
            if (uncompressedNeeded) take(8, values.uncompressedSize, haveUncompressed);
            if (compressedNeeded) take(8, values.compressedSize, haveCompressed);
            if (offsetNeeded) take(8, values.localOffset, haveOffset);
            if (diskNeeded) take(4, values.diskStart, haveDisk);
        }
        cursor = blockEnd;
    }
    // Without this, a marker such as 0xFFFFFFFF would be taken for a real size or offset.
    if ((uncompressedNeeded && !haveUncompressed) || (compressedNeeded && !haveCompressed) ||
        (offsetNeeded && !haveOffset) || (diskNeeded && !haveDisk)) {
        corrupt();
    }
}

// Inflates `compressed` into exactly `expectedSize` bytes at `output`.
void inflateRaw(std::string_view compressed, std::int64_t expectedSize, char* output) {
    if (expectedSize == 0) return;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // Negative window bits tell zlib to expect raw deflate data without a zlib header; 15 is the
    // largest window, 32 KB.
    if (inflateInit2(&stream, -15) != Z_OK) corrupt();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(output);
    stream.avail_out = static_cast<uInt>(expectedSize);
    const int status = inflate(&stream, Z_FINISH);
    // All three are needed: the stream has ended, it gave exactly the declared size, and no input
    // is left over.
    const bool ok = status == Z_STREAM_END && static_cast<std::int64_t>(stream.total_out) == expectedSize && stream.avail_in == 0;
    // Released before the check below, which may throw and would leave the stream's memory
    // allocated.
    inflateEnd(&stream);
    if (!ok) corrupt();
}

} // namespace

// Outcome of the one pass over the directory: either failure is set and the rest is empty, or the
// offset, entries and index are filled.
struct SafeXLSXZIPArchive::Directory {
    std::optional<XLSXReaderFailure::Case> failure;
    std::int64_t centralDirectoryOffset = 0;
    std::vector<Entry> entries;
    // Canonically composed name -> index in `entries`; directory records map to -1.
    std::unordered_map<std::string, std::ptrdiff_t> indexByName;
};

namespace {

// Fills its output arguments while it walks the headers, so they can be half filled when it
// throws. The caller then has to discard them, as directory() does.
void readCentralDirectory(const ByteReader& data, std::int64_t maximumEntryCount, std::int64_t& centralOffset,
                          std::vector<SafeXLSXZIPArchive::Entry>& entries,
                          std::unordered_map<std::string, std::ptrdiff_t>& indexByName) {
    const std::int64_t endRecord = findEndRecord(data);
    if (data.read16(endRecord + 4) != 0 || data.read16(endRecord + 6) != 0) unsupported();

    const std::uint16_t onDisk = data.read16(endRecord + 8);
    const std::uint16_t total = data.read16(endRecord + 10);
    const std::uint32_t size = data.read32(endRecord + 12);
    const std::uint32_t offset = data.read32(endRecord + 16);
    DirectoryBounds bounds;
    // A field with all bits set says that the real value is in the ZIP64 record. One such field is
    // enough to take all bounds from there.
    if (total == 0xFFFF || onDisk == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        bounds = zip64DirectoryInfo(data, endRecord);
    } else {
        if (total == 0 || total != onDisk) corrupt();
        // Widened to 64 bits first, so the sum of two 32-bit values cannot wrap around.
        if (static_cast<std::int64_t>(offset) + size > endRecord) corrupt();
        bounds = {total, offset, static_cast<std::int64_t>(offset) + size};
    }
    // Has to come before the reservations below, so that a false count cannot make them large.
    if (bounds.count > maximumEntryCount) corrupt();
    if (bounds.end > data.size()) corrupt();

    entries.reserve(static_cast<std::size_t>(bounds.count));
    indexByName.reserve(static_cast<std::size_t>(bounds.count));
    std::int64_t position = bounds.offset;
    for (std::int64_t k = 0; k < bounds.count; ++k) {
        if (position + kCentralHeaderSize > bounds.end || data.read32(position) != kCentralSignature) corrupt();
        const std::uint16_t flags = data.read16(position + 8);
        const std::uint16_t compression = data.read16(position + 10);
        const std::uint32_t crc = data.read32(position + 16);
        const std::uint32_t compressed32 = data.read32(position + 20);
        const std::uint32_t uncompressed32 = data.read32(position + 24);
        const std::uint16_t nameLength = data.read16(position + 28);
        const std::uint16_t extraLength = data.read16(position + 30);
        const std::uint16_t commentLength = data.read16(position + 32);
        const std::uint16_t disk16 = data.read16(position + 34);
        const std::uint32_t offset32 = data.read32(position + 42);
        if (nameLength == 0) corrupt();
        const std::int64_t nameStart = position + kCentralHeaderSize;
        const std::int64_t extraStart = nameStart + nameLength;
        // The next header follows the variable parts directly: with a 19-byte name, no extra field
        // and no comment it is 46 + 19 = 65 bytes further on.
        const std::int64_t next = extraStart + extraLength + commentLength;
        if (next > bounds.end) corrupt();

        const std::string_view name = data.slice(nameStart, nameLength);
        if (!UnicodeText::isValidUTF8(name)) corrupt();
        if (!SafeXLSXZIPArchive::isSafe(name)) corrupt();
        std::string key = SafeXLSXZIPArchive::lookupName(name);
        const bool isDirectoryRecord = name.back() == '/';
        // Entered as -1 first, which stays for directory records. A name that is already there is
        // refused, even if the two differ only in how accented letters are composed, because a
        // lookup could not tell them apart.
        const auto [slot, inserted] = indexByName.try_emplace(std::move(key), -1);
        if (!inserted) corrupt();

        ZIP64Values values{uncompressed32, compressed32, offset32, disk16};
        readZIP64Extra(data, extraStart, extraLength, values, uncompressed32 == 0xFFFFFFFF, compressed32 == 0xFFFFFFFF,
                       offset32 == 0xFFFFFFFF, disk16 == 0xFFFF);
        if (values.diskStart != 0) unsupported();

        const auto compressedSize = static_cast<std::int64_t>(values.compressedSize);
        const auto uncompressedSize = static_cast<std::int64_t>(values.uncompressedSize);
        const auto localOffset = static_cast<std::int64_t>(values.localOffset);
        // Also catches ZIP64 values above the signed range, which the casts have made negative.
        if (compressedSize < 0 || uncompressedSize < 0 || localOffset < 0) corrupt();
        const auto localEnd = add(localOffset, kLocalHeaderSize);
        // Local headers belong before the central directory, so an entry that points into it or
        // past it is refused.
        if (!localEnd || *localEnd > bounds.offset) corrupt();

        if (!isDirectoryRecord) {
            // Taken before the push, so it is the index the new entry is about to get.
            slot->second = static_cast<std::ptrdiff_t>(entries.size());
            entries.push_back({std::string(name), flags, compression, crc, compressedSize, uncompressedSize, localOffset});
        }
        position = next;
    }
    // The headers have to fill the declared directory exactly; bytes left over mean that the count
    // or the size is wrong.
    if (position != bounds.end) corrupt();
    centralOffset = bounds.offset;
}

// Every check of an entry that comes before its bytes; the stored (possibly compressed) bytes.
std::string_view checkedStoredBytes(const ByteReader& data, const SafeXLSXZIPArchive::Entry& entry, std::int64_t centralOffset) {
    // Refused before a caller reserves memory for the uncompressed bytes.
    if (entry.uncompressedSize > SafeXLSXZIPArchive::maximumEntryBytes) unsupported();
    const std::int64_t local = entry.localOffset;
    if (addOrCorrupt(local, kLocalHeaderSize) > centralOffset || data.read32(local) != kLocalSignature) corrupt();
    const std::uint16_t localFlags = data.read16(local + 6);
    if (data.read16(local + 8) != entry.compression) corrupt();
    // Bit 0 of the flags marks an encrypted entry. It is enough if one of the two headers sets it.
    if ((entry.flags & 1) != 0 || (localFlags & 1) != 0) fail(XLSXReaderFailure::Case::encrypted);
    // Lengths come from the local header, since its extra field may differ in length from the one
    // in the central directory.
    const std::uint16_t nameLength = data.read16(local + 26);
    const std::uint16_t extraLength = data.read16(local + 28);
    const std::int64_t nameStart = local + kLocalHeaderSize;
    const std::int64_t dataStart = nameStart + nameLength + extraLength;
    // Covers the local name too, which lies before the data, so both slices below stay inside the
    // archive.
    if (addOrCorrupt(dataStart, entry.compressedSize) > centralOffset) corrupt();
    const std::string_view localName = data.slice(nameStart, nameLength);
    // The name is compared in its canonical form, so a composed and a decomposed accent match. A
    // different name means the directory points at the wrong entry.
    if (!UnicodeText::isValidUTF8(localName) || !UnicodeText::canonicallyEqual(localName, entry.path)) corrupt();
    // Both methods tie the declared size to the stored one: 10 compressed bytes may declare at
    // most 10 * 1032 + 1032 = 11,352 bytes, while 10 bytes stored as they are must declare exactly
    // 10.
    if (entry.compression == 8) {
        // Deflate gives at most 1032 bytes for each byte it reads (a 258-byte match in two bits); a
        // larger declared size is damage, refused before memory is reserved for it.
        if (entry.uncompressedSize > entry.compressedSize * kMaximumDeflateRatio + kMaximumDeflateRatio) corrupt();
    } else if (entry.compression == 0) {
        if (entry.compressedSize != entry.uncompressedSize) corrupt();
    } else {
        unsupported();
    }
    return data.slice(dataStart, entry.compressedSize);
}

// Writes the entry's uncompressed bytes (uncompressedSize of them) to `output` and checks them.
void extractInto(std::string_view stored, const SafeXLSXZIPArchive::Entry& entry, char* output) {
    if (entry.compression == 8) {
        inflateRaw(stored, entry.uncompressedSize, output);
    } else if (!stored.empty()) {
        // Fits the output because checkedStoredBytes has made sure that both sizes are equal for a
        // stored entry.
        std::memcpy(output, stored.data(), stored.size());
    }
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(output), static_cast<z_size_t>(entry.uncompressedSize)));
    if (crc != entry.crc) corrupt();
}

// Ends an inflate stream however its reading ends.
struct InflateStream {
    z_stream stream{};
    // Set only after inflateInit2 has succeeded, so the destructor does not end a stream that was
    // never set up. It also runs when consume throws.
    bool started = false;
    ~InflateStream() {
        if (started) inflateEnd(&stream);
    }
};

// Hands the entry's uncompressed bytes to `consume` piece by piece and checks them.
void streamOut(std::string_view stored, const SafeXLSXZIPArchive::Entry& entry,
               const std::function<void(std::string_view)>& consume) {
    constexpr std::size_t kPiece = SafeXLSXZIPArchive::pieceBytes;
    uLong crc = crc32(0, nullptr, 0);
    if (entry.compression != 8) {
        // Stored: the pieces are the archive's own bytes.
        for (std::size_t offset = 0; offset < stored.size(); offset += kPiece) {
            // substr shortens the last piece to what is left.
            const std::string_view piece = stored.substr(offset, kPiece);
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
            consume(piece);
        }
    } else if (entry.uncompressedSize > 0) {
        InflateStream inflater;
        if (inflateInit2(&inflater.stream, -15) != Z_OK) corrupt();
        inflater.started = true;
        z_stream& stream = inflater.stream;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
        stream.avail_in = static_cast<uInt>(stored.size());
        // Never larger than the part itself, so a small part does not cost a full piece of memory.
        std::string buffer(std::min(kPiece, static_cast<std::size_t>(entry.uncompressedSize)), '\0');
        std::int64_t total = 0;
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            // Gives as much as fits in the buffer and keeps its state, so the next round continues
            // where this one stopped.
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) corrupt();
            const std::size_t produced = buffer.size() - stream.avail_out;
            total += static_cast<std::int64_t>(produced);
            // Never a byte past the declared size: it is what bounds the part.
            if (total > entry.uncompressedSize) corrupt();
            if (produced > 0) {
                crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), produced);
                // The view points into the buffer that the next round overwrites, so consume has
                // to copy what it wants to keep.
                consume(std::string_view(buffer.data(), produced));
            }
            if (status == Z_STREAM_END) break;
            if (produced == 0 && stream.avail_in == 0) corrupt(); // the stream ends early
        }
        // A stream may also end short of the declared size or before its input is used up; both
        // count as damage.
        if (total != entry.uncompressedSize || stream.avail_in != 0) corrupt();
    }
    // The checksum is complete only after the last piece, so consume has already seen all the
    // bytes when this throws. A caller must not treat them as good until the call returns.
    if (static_cast<std::uint32_t>(crc) != entry.crc) corrupt();
}

} // namespace

// Takes over the bytes and checks only their size. The records are not looked at before the first
// call that needs the directory, so a damaged archive can still be constructed.
SafeXLSXZIPArchive::SafeXLSXZIPArchive(std::string bytes) : m_bytes(std::move(bytes)) {
    if (m_bytes.empty() || static_cast<std::int64_t>(m_bytes.size()) > maximumArchiveBytes) {
        throw XLSXReaderFailure::unsupportedFeature();
    }
}

// Defaulted here, where Directory is a complete type and can be destroyed.
SafeXLSXZIPArchive::~SafeXLSXZIPArchive() = default;

// Parses the directory once, even if several threads ask at the same time, and throws a stored
// failure anew on each call. The failure is caught inside the lambda because call_once does not
// count a call that throws as done, so a damaged archive would be parsed again every time. Other
// exceptions, such as a lack of memory, do pass through and leave the next call to try again.
const SafeXLSXZIPArchive::Directory& SafeXLSXZIPArchive::directory() const {
    std::call_once(m_directoryOnce, [this] {
        auto directory = std::make_unique<Directory>();
        try {
            readCentralDirectory(ByteReader(m_bytes), maximumEntryCount, directory->centralDirectoryOffset,
                                 directory->entries, directory->indexByName);
        } catch (const XLSXReaderFailure& failure) {
            // Starts over with an empty object, which drops entries collected before the failure.
            directory = std::make_unique<Directory>();
            directory->failure = failure.kind;
        }
        m_directory = std::move(directory);
    });
    if (m_directory->failure) throw XLSXReaderFailure(*m_directory->failure);
    return *m_directory;
}

// Returns the whole part, or nothing if the archive has no such file. A directory record, stored
// as -1, counts as absent; an unsafe path is an error even if no entry has that name.
std::optional<std::string> SafeXLSXZIPArchive::data(std::string_view path) const {
    if (!isSafe(path)) throw XLSXReaderFailure::corrupt();
    const Directory& dir = directory();
    const auto found = dir.indexByName.find(lookupName(path));
    if (found == dir.indexByName.end() || found->second < 0) return std::nullopt;
    const Entry& entry = dir.entries[static_cast<std::size_t>(found->second)];
    const std::string_view stored = checkedStoredBytes(ByteReader(m_bytes), entry, dir.centralDirectoryOffset);
    // Reserved only after checkedStoredBytes has accepted the declared size.
    std::string result(static_cast<std::size_t>(entry.uncompressedSize), '\0');
    extractInto(stored, entry, result.data());
    return result;
}

// Like data, but writes into memory the caller provides. room is called once, after the header
// checks, and has to return space for at least the size it is given, which can be 0; it is not
// called for an absent part.
bool SafeXLSXZIPArchive::read(std::string_view path, const std::function<char*(std::size_t)>& room) const {
    if (!isSafe(path)) throw XLSXReaderFailure::corrupt();
    const Directory& dir = directory();
    const auto found = dir.indexByName.find(lookupName(path));
    if (found == dir.indexByName.end() || found->second < 0) return false;
    const Entry& entry = dir.entries[static_cast<std::size_t>(found->second)];
    const std::string_view stored = checkedStoredBytes(ByteReader(m_bytes), entry, dir.centralDirectoryOffset);
    // If the content turns out damaged, this throws after bytes may have been written, so the
    // caller must discard the memory.
    extractInto(stored, entry, room(static_cast<std::size_t>(entry.uncompressedSize)));
    return true;
}

// Delivers the part in pieces, without holding it uncompressed as a whole. False means the part is
// absent and consume was not called; an empty part gives true, also without a call.
bool SafeXLSXZIPArchive::stream(std::string_view path, const std::function<void(std::string_view)>& consume) const {
    if (!isSafe(path)) throw XLSXReaderFailure::corrupt();
    const Directory& dir = directory();
    const auto found = dir.indexByName.find(lookupName(path));
    if (found == dir.indexByName.end() || found->second < 0) return false;
    const Entry& entry = dir.entries[static_cast<std::size_t>(found->second)];
    streamOut(checkedStoredBytes(ByteReader(m_bytes), entry, dir.centralDirectoryOffset), entry, consume);
    return true;
}

// Gives the size the central directory declares, without looking at the local header or the
// content. A later read of the same part can therefore still fail.
std::optional<std::size_t> SafeXLSXZIPArchive::entrySize(std::string_view path) const {
    if (!isSafe(path)) throw XLSXReaderFailure::corrupt();
    const Directory& dir = directory();
    const auto found = dir.indexByName.find(lookupName(path));
    if (found == dir.indexByName.end() || found->second < 0) return std::nullopt;
    return static_cast<std::size_t>(dir.entries[static_cast<std::size_t>(found->second)].uncompressedSize);
}

// Returns a copy in directory order, without the directory records.
std::vector<SafeXLSXZIPArchive::Entry> SafeXLSXZIPArchive::entries() const { return directory().entries; }

// The form used both for building the index and for searching it, so the two sides agree on
// accented letters. ASCII text is already normalized and skips the conversion.
std::string SafeXLSXZIPArchive::lookupName(std::string_view path) {
    return UnicodeText::isASCII(path) ? std::string(path) : UnicodeText::toNFC(path);
}

bool SafeXLSXZIPArchive::isSafe(std::string_view path) {
    // A directory entry ends with one "/"; the rest follows the relative-path rule.
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Only one slash has been taken off: "a/b/" is judged as "a/b", while "a//" still arrives here
    // as "a/".
    return BatchRenameCore::isSafeRelativePath(path);
}

} // namespace LQBatchRename::Infrastructure
