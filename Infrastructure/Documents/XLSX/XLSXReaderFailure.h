#pragma once

#include "Packages/Support/LQError.h"

#include <cstddef>
#include <functional>

namespace LQBatchRename::Infrastructure {

// The one failure of reading a workbook: a case without payload or message. Thrown by the archive
// reader, the workbook reader and the part parsers; callers turn the case into their own issues.
struct XLSXReaderFailure : BatchRenameCore::LQError {
    enum class Case {
        encrypted,          // compound file (password-protected or legacy workbook), or a part with the encryption bit
        corrupt,            // damaged container, missing or malformed required part, unresolvable sheet
        unsupportedFeature, // wrong extension, empty or oversized file or part, unknown method, multi-disk archive
        readFailed,         // not a file, or the file cannot be read
        cancelled,          // the read was asked to stop before it ended
    };

    Case kind = Case::corrupt;

    XLSXReaderFailure() = default;
    explicit XLSXReaderFailure(Case kind) : kind(kind) {}

    static XLSXReaderFailure encrypted() { return XLSXReaderFailure(Case::encrypted); }
    static XLSXReaderFailure corrupt() { return XLSXReaderFailure(Case::corrupt); }
    static XLSXReaderFailure unsupportedFeature() { return XLSXReaderFailure(Case::unsupportedFeature); }
    static XLSXReaderFailure readFailed() { return XLSXReaderFailure(Case::readFailed); }
    static XLSXReaderFailure cancelled() { return XLSXReaderFailure(Case::cancelled); }

    const char* what() const noexcept override;
    friend bool operator==(const XLSXReaderFailure&, const XLSXReaderFailure&) = default;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct std::hash<LQBatchRename::Infrastructure::XLSXReaderFailure> {
    std::size_t operator()(const LQBatchRename::Infrastructure::XLSXReaderFailure& f) const noexcept {
        return static_cast<std::size_t>(f.kind);
    }
};
