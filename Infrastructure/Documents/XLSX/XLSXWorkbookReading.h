#pragma once

#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class XLSXDecodeBudget;

// Reads a whole workbook at once. Throws XLSXReaderFailure.
class XLSXWorkbookReading {
public:
    virtual ~XLSXWorkbookReading() = default;
    virtual XLSXDecodedWorkbook readWorkbook() const = 0;
    // The same, failing with cancelled once `stop` is requested (a reader that cannot stop reads on).
    virtual XLSXDecodedWorkbook readWorkbookUntilStopped(std::stop_token stop) const {
        (void)stop;
        return readWorkbook();
    }
};

// Opens a reader for one workbook. Throws XLSXReaderFailure.
class XLSXWorkbookReaderOpening {
public:
    virtual ~XLSXWorkbookReaderOpening() = default;
    virtual std::unique_ptr<XLSXWorkbookReading> openReader() const = 0;
};

// The .xlsx reader over one file. Each readWorkbook() reads the file again from scratch.
class FoundationXLSXWorkbookReader final : public XLSXWorkbookReading {
public:
    explicit FoundationXLSXWorkbookReader(std::filesystem::path url);

    const std::filesystem::path& url() const { return m_url; }

    // Fails with readFailed when the location is not a regular file or cannot be read,
    // unsupportedFeature when it is empty or larger than 1 GiB, and otherwise as decode().
    XLSXDecodedWorkbook readWorkbook() const override;
    // The same, failing with cancelled at the first cell or text decoded after `stop` is requested.
    XLSXDecodedWorkbook readWorkbookUntilStopped(std::stop_token stop) const override;

    // The steps after the file is in memory: compound-file test, archive, workbook part,
    // relationships, shared strings, number formats and every worksheet, under the standard
    // decode limits (XLSXDecodeLimits): past them, unsupportedFeature. A worksheet part named
    // by more than one sheet is corrupt.
    static XLSXDecodedWorkbook decode(std::string bytes);
    // The same under the limits of `budget`, which holds afterwards what was decoded.
    static XLSXDecodedWorkbook decode(std::string bytes, XLSXDecodeBudget& budget);

private:
    std::filesystem::path m_url;
};

// The opener of the .xlsx reader. The accepted extensions are xlsx, xlsm, xltx and xltm in any
// letter case; the file itself is not touched until readWorkbook().
class FoundationXLSXWorkbookReaderOpening final : public XLSXWorkbookReaderOpening {
public:
    // A file location; stored in its standardized form (dot segments resolved).
    explicit FoundationXLSXWorkbookReaderOpening(std::filesystem::path url);
    // A location written as a URL: "file:" URLs (percent-decoded) are file locations; any other
    // scheme (or a malformed file URL) is not, and openReader() then fails with readFailed.
    static FoundationXLSXWorkbookReaderOpening fromURL(std::string_view url);

    // The file location, or nothing when the location is not a file location.
    const std::optional<std::filesystem::path>& url() const { return m_url; }

    std::unique_ptr<XLSXWorkbookReading> openReader() const override;

private:
    FoundationXLSXWorkbookReaderOpening() = default;
    std::optional<std::filesystem::path> m_url;
};

} // namespace LQBatchRename::Infrastructure
