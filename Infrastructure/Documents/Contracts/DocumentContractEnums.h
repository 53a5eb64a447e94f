#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// The formats an extraction document can be written in. The raw value is also the extension an
// output name must end with for that format.
enum class ExtractionOutputFormat { xlsx, docx, txt };

inline constexpr std::array kExtractionOutputFormatRaw{
    std::pair{ExtractionOutputFormat::xlsx, std::string_view{"xlsx"}},
    std::pair{ExtractionOutputFormat::docx, std::string_view{"docx"}},
    std::pair{ExtractionOutputFormat::txt, std::string_view{"txt"}},
};

// The header an extraction document writes above its names. A name list read back from such a
// document (a first row of exactly this text) starts below it.
inline constexpr std::string_view extractionNameHeader = "文件名称";

// The kinds of a single new document a creation request may ask for.
enum class CreationOutputKind { folder, docx, xlsx, pptx, pdf, txt, otherTemplate };

inline constexpr std::array kCreationOutputKindRaw{
    std::pair{CreationOutputKind::folder, std::string_view{"folder"}},
    std::pair{CreationOutputKind::docx, std::string_view{"docx"}},
    std::pair{CreationOutputKind::xlsx, std::string_view{"xlsx"}},
    std::pair{CreationOutputKind::pptx, std::string_view{"pptx"}},
    std::pair{CreationOutputKind::pdf, std::string_view{"pdf"}},
    std::pair{CreationOutputKind::txt, std::string_view{"txt"}},
    std::pair{CreationOutputKind::otherTemplate, std::string_view{"otherTemplate"}},
};

// Whether a written document was read back and matched what was encoded.
enum class DocumentOpenability { notChecked, reopenValidated, reopenFailed };

inline constexpr std::array kDocumentOpenabilityRaw{
    std::pair{DocumentOpenability::notChecked, std::string_view{"notChecked"}},
    std::pair{DocumentOpenability::reopenValidated, std::string_view{"reopenValidated"}},
    std::pair{DocumentOpenability::reopenFailed, std::string_view{"reopenFailed"}},
};

} // namespace LQBatchRename::Infrastructure

namespace BatchRenameCore {
template <>
struct RawValueTable<LQBatchRename::Infrastructure::ExtractionOutputFormat> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kExtractionOutputFormatRaw;
};
template <>
struct RawValueTable<LQBatchRename::Infrastructure::CreationOutputKind> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kCreationOutputKindRaw;
};
template <>
struct RawValueTable<LQBatchRename::Infrastructure::DocumentOpenability> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kDocumentOpenabilityRaw;
};
} // namespace BatchRenameCore
