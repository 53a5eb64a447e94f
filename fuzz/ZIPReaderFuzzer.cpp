// The strict ZIP reader under the workbook reader: the central directory is validated or the
// archive refused; the first entries are extracted and checked (size and CRC-32).

#include "FuzzSupport.h"
#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include <string>

using namespace LQBatchRename::Infrastructure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LQFuzz::Expecting<XLSXReaderFailure>::run([&] {
        const SafeXLSXZIPArchive archive{std::string(LQFuzz::bytesOf(data, size))};
        const auto entries = archive.entries();
        // A workbook reads a handful of parts; so does this, through both ways of reading one.
        std::size_t read = 0;
        for (const SafeXLSXZIPArchive::Entry& entry : entries) {
            if (read++ == 4) break;
            LQFuzz::require(SafeXLSXZIPArchive::isSafe(entry.path), "an unsafe entry name was listed");
            LQFuzz::Expecting<XLSXReaderFailure>::run([&] {
                const std::optional<std::string> bytes = archive.data(entry.path);
                LQFuzz::require(bytes.has_value(), "a listed entry cannot be found");
                LQFuzz::require(static_cast<std::int64_t>(bytes->size()) == entry.uncompressedSize,
                                "an entry's bytes differ from its recorded size");
                std::string copy;
                archive.read(entry.path, [&](std::size_t length) {
                    copy.resize(length);
                    return copy.data();
                });
                LQFuzz::require(copy == *bytes, "the two ways of reading an entry disagree");
            });
        }
        archive.data("xl/workbook.xml");
    });
    return 0;
}
