/*
 * Turns extraction errors and inputs into short log labels, stable codes and user messages. An
 * exception is first reduced to a code, from the planner's own table, from keywords in its text or
 * from its type name, and the code then selects the message. The item count travels beside the
 * code, because the code alone cannot carry it. The lookup tables are built on first use and not
 * changed afterwards.
 */
#include "Features/Extraction/ExtractionOperationLog.h"

#include "Packages/Support/SHA256.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>
#include <typeinfo>

namespace LQBatchRename {

namespace {

// Changes A to Z only, whatever the locale, so the bytes of non-ASCII UTF-8 characters pass
// through untouched.
std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

struct KeywordRule {
    std::vector<std::string_view> keywords;
    std::string_view code;
};

// The first rule with a keyword in the lower-cased description decides.
const std::array<KeywordRule, 7>& keywordRules() {
    // Order matters, since a text can hold several keywords: "Cannot open output: Permission
    // denied" gives permission-denied because that rule stands before the one with "open".
    // Keywords must be lower case, as they are searched in lower-cased text.
    static const std::array<KeywordRule, 7> rules{
        KeywordRule{{"permission", "eacces", "eperm"}, "permission-denied"},
        KeywordRule{{"space", "quota", "enospc"}, "disk-full"},
        KeywordRule{{"exist", "conflict"}, "output-conflict"},
        KeywordRule{{"digest"}, "digest-mismatch"},
        KeywordRule{{"reopen", "open"}, "reopen-failed"},
        KeywordRule{{"encoder", "format"}, "encoder-failed"},
        KeywordRule{{"grant", "authoriz"}, "authorization-failed"},
    };
    return rules;
}

// The unqualified name of the error's dynamic type ("DocumentAdapterErrorV1", "system_error").
std::string dynamicTypeName(const std::exception& error) {
    // typeid on the reference yields the type actually thrown. The demangled string is allocated
    // with malloc and released with free, which accepts the null left by a failed call; the
    // mangled name then serves instead.
    const char* mangled = typeid(error).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? std::string(demangled) : std::string(mangled);
    std::free(demangled);
    // Template arguments go first because they may contain "::" themselves: "a::Box<b::C>" becomes
    // "a::Box", then "Box". Searching for the last scope first would leave "C>".
    const std::size_t templateStart = name.find('<');
    if (templateStart != std::string::npos) name.erase(templateStart);
    const std::size_t scope = name.rfind("::");
    if (scope != std::string::npos) name.erase(0, scope + 2);
    return name;
}

struct MessageRow {
    std::vector<std::string_view> codes;
    std::string_view message;
};

} // namespace

namespace ExtractionOperationLog {

const BatchRenameCore::Logger& logger() {
    static const BatchRenameCore::Logger instance{std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                  std::string(category)};
    return instance;
}

std::optional<std::int32_t> rawErrno(const std::exception& error) {
    return BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error);
}

// Joins the raw values in the given order: name and extensionName give "name,extension". An empty
// list gives an empty string.
std::string fieldsLabel(const std::vector<ExtractionFieldV1>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += BatchRenameCore::rawValue(fields[i]);
    }
    return out;
}

// Lets log lines about the same text be matched without showing it. The label keeps 16 hex digits,
// 64 bits of the digest, and the length counts bytes, not characters: "报告" ends in ":len:6".
std::string opaqueLabel(std::string_view text) {
    return "hash:" + BatchRenameCore::sha256Hex(text).substr(0, 16) + ":len:" + std::to_string(text.size());
}

// Finds a keyword anywhere in what(), even inside a longer word, and returns nothing when no rule
// matches.
std::optional<std::string> keywordErrorCode(const std::exception& error) {
    const std::string description = lowercasedASCII(error.what());
    for (const KeywordRule& rule : keywordRules()) {
        for (std::string_view keyword : rule.keywords) {
            if (description.find(keyword) != std::string::npos) return std::string(rule.code);
        }
    }
    return std::nullopt;
}

// Planner errors are tested first so that their exact code is not replaced by a keyword guess.
// After that the keywords decide, and the type name is the last resort: an unmatched system_error
// becomes "unclassified-system-error".
std::string stableErrorCode(const std::exception& error) {
    if (const auto* planError = dynamic_cast<const ExtractionPlanErrorV1*>(&error)) {
        return std::string(planError->stableCode());
    }
    if (std::optional<std::string> code = keywordErrorCode(error)) return *std::move(code);
    std::string typeName = lowercasedASCII(dynamicTypeName(error));
    for (char& c : typeName) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) c = '-';
    }
    // By now the name is plain ASCII, so the cut cannot split a character. With the 13-character
    // prefix a code has at most 53 characters.
    if (typeName.size() > 40) typeName.resize(40);
    return "unclassified-" + typeName;
}

namespace {

// The message of `code`; a message that names a number of items holds "{count}".
std::string_view messageTemplate(std::string_view code) {
    // Codes are compared whole and case-sensitively. Each code that keywordRules can return has a
    // row here, so a new rule needs one too, or its errors get the general text at the end. The
    // "unclassified-" codes and the planner's invalid-request-id end there as well.
    static const std::array<MessageRow, 16> rows{
        MessageRow{{"empty-sources"}, "请先添加要提取名称的项目"},
        MessageRow{{"invalid-output-name", "output-extension-mismatch"}, "输出文件名或格式无效，请检查扩展名"},
        MessageRow{{"invalid-target-grant", "invalid-target-grant-id", "authorization-failed", "unauthorized-target"},
                   "没有权限写入导出目录，请重新选择导出位置"},
        MessageRow{{"permission-denied", "write-permission-denied"}, "没有权限写入导出目录，请检查文件权限"},
        MessageRow{{"disk-full", "write-disk-full"}, "磁盘空间不足，请清理空间后重试"},
        MessageRow{{"output-conflict", "write-conflict"}, "导出文件已存在，请修改输出文件名后重试"},
        MessageRow{{"encoder-failed", "encoder-unavailable", "encoding-failed"}, "当前导出格式暂不可用，请更换格式后重试"},
        MessageRow{{"reopen-failed", "reopen-validation-failed", "output-not-validated"},
                   "文件已写入，但重新打开验证失败，请检查导出文件"},
        MessageRow{{"digest-mismatch", "persisted-digest-mismatch", "reopen-digest-mismatch"},
                   "导出文件校验失败，文件未被确认可用"},
        MessageRow{{"output-not-journal-owned", "persisted-journal-mismatch"}, "导出文件状态异常，请重新选择导出位置后重试"},
        MessageRow{{"router-unavailable", "pipeline-unavailable"}, "提取导出能力暂不可用，请稍后重试"},
        MessageRow{{"source-kind-mismatch", "invalid-source", "duplicate-item-id", "duplicate-stable-identity"},
                   "提取项目状态异常，请重新添加项目后重试"},
        MessageRow{{"name-field-required"}, "请至少选择名称字段"},
        MessageRow{{"extension-unavailable-for-folders"}, "文件夹提取不支持扩展名字段，请取消该字段"},
        MessageRow{{"duplicate-field"}, "提取字段重复，请删除重复字段后重试"},
        MessageRow{{"source-name-not-utf8"},
                   "有 {count} 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试"},
    };
    for (const MessageRow& row : rows) {
        for (std::string_view candidate : row.codes) {
            if (candidate == code) return row.message;
        }
    }
    return "导出失败，请检查导出设置、文件权限和磁盘空间";
}

// Fills the first placeholder: a count of 3 gives "有 3 个项目…", and an unknown count gives "有 若干
// 个项目…". A message without the placeholder comes back unchanged.
std::string withItemCount(std::string_view message, std::optional<std::size_t> itemCount) {
    constexpr std::string_view placeholder = "{count}";
    std::string out(message);
    if (const std::size_t at = out.find(placeholder); at != std::string::npos)
        out.replace(at, placeholder.size(), itemCount ? std::to_string(*itemCount) : std::string("若干"));
    return out;
}

} // namespace

// A bare code carries no count, so a message with a placeholder gets the indefinite wording.
std::string userMessage(std::string_view code) { return withItemCount(messageTemplate(code), std::nullopt); }

std::string userMessage(const std::exception& error) {
    std::optional<std::size_t> itemCount;
    // The count is taken only from the case that sets it; in other planner errors the member just
    // holds its default 0.
    if (const auto* planError = dynamic_cast<const ExtractionPlanErrorV1*>(&error);
        planError && planError->kind == ExtractionPlanErrorV1::Case::sourceNameNotUTF8)
        itemCount = planError->itemCount;
    return withItemCount(messageTemplate(stableErrorCode(error)), itemCount);
}

} // namespace ExtractionOperationLog

} // namespace LQBatchRename
