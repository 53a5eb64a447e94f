/*
 * Supplies the creation log channel and reduces names and exceptions to text fit for it. A name
 * becomes a hash label. An exception becomes a label by trying the known error types first, then
 * POSIX codes, and last its type name, domain and code. The stable error code is then found by
 * searching that label for key words, so changing the wording of a label can change the code that
 * comes out.
 */
#include "Features/Creation/CreationOperationLog.h"

#include "Features/Creation/CreationDraftAdapterV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Features/Creation/CreationPlanErrorV1.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/SHA256.h"

#include <cerrno>
#include <cxxabi.h>
#include <cstdlib>
#include <system_error>
#include <typeinfo>
#include <utility>

namespace LQBatchRename::CreationOperationLog {

namespace {

// The demangler allocates its result with malloc, so the text is copied before the buffer goes
// back through free, which accepts null. If demangling fails, the mangled name is used.
std::string demangled(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = (status == 0 && name != nullptr) ? std::string(name) : std::string(type.name());
    std::free(name);
    return result;
}

// The part after the last "::" that is not inside template arguments.
std::string unqualified(const std::string& qualified) {
    // For "A::B<C::D>" the first separator sets start to 3, the one inside the angle brackets is
    // ignored because depth is 1, and the result is "B<C::D>". A name without a separator comes
    // back whole.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < qualified.size(); ++i) {
        const char c = qualified[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0 && c == ':' && i + 1 < qualified.size() && qualified[i + 1] == ':') {
            start = i + 2;
            ++i;
        }
    }
    return qualified.substr(start);
}

// Turns "A::B" into "A.B". A single colon is kept, and the extra step past the second colon stops
// it from being copied.
std::string dotted(const std::string& qualified) {
    std::string out;
    out.reserve(qualified.size());
    for (std::size_t i = 0; i < qualified.size(); ++i) {
        if (qualified[i] == ':' && i + 1 < qualified.size() && qualified[i + 1] == ':') {
            out.push_back('.');
            ++i;
        } else {
            out.push_back(qualified[i]);
        }
    }
    return out;
}

// Changes only A to Z and does not depend on the locale; bytes of multibyte characters pass
// through untouched.
std::string creationOperationLogLowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The errno names of the code table match only as whole words: "fileaccess" holds "eacces", and
// every file-access label would otherwise read as a permission failure.
bool isErrnoName(std::string_view text) {
    return text == "eacces" || text == "eperm" || text == "enospc" || text == "edquot";
}

// Expects lowered text: an upper-case letter would count as a word boundary.
bool isWordCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Keeps searching after a rejected hit. In "fileaccess eacces" the hit at 3 fails because an "l"
// stands before it, and the one at 11 is accepted, bounded by the space and the end of the text.
bool containsWord(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !isWordCharacter(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool endsWord = end == text.size() || !isWordCharacter(text[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

std::string_view draftCaseName(CreationDraftErrorV1::Case kind) {
    return CreationDraftErrorV1(kind).what();
}

} // namespace

const BatchRenameCore::Logger& logger() {
    // Built on first use and shared from then on; the language makes this initialization safe
    // across threads.
    static const BatchRenameCore::Logger channel{std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                 std::string(category)};
    return channel;
}

// Takes the first 8 digest bytes as 16 hex digits, then the length in bytes, not characters: two
// Chinese characters in UTF-8 give "len:6". Equal texts give equal labels, so lines about the same
// name can be matched without showing it.
std::string opaqueLabel(std::string_view text) {
    const BatchRenameCore::SHA256Bytes digest = BatchRenameCore::sha256(text);
    static constexpr char hex[] = "0123456789abcdef";
    std::string label = "hash:";
    for (std::size_t i = 0; i < 8; ++i) {
        label.push_back(hex[digest[i] >> 4]);
        label.push_back(hex[digest[i] & 0x0f]);
    }
    label += ":len:";
    label += std::to_string(text.size());
    return label;
}

std::string planErrorLabel(const CreationPlanErrorV1& error) {
    using Case = CreationPlanErrorV1::Case;
    const std::string prefix = std::string("CreationPlan.") + error.what();
    // The first group carries no identifier; the others append it hashed. Hashing also keeps a
    // file name such as "conflict" from steering the key word search that later reads this label.
    switch (error.kind) {
    case Case::invalidTargetGrantID:
    case Case::duplicateTargetSnapshot:
    case Case::missingTargetSnapshot:
    case Case::emptyBatch:
    case Case::invalidRequestID: return prefix;
    case Case::invalidExtension:
        return prefix + ":" + opaqueLabel(error.identifier) + ":expected-" +
               (error.requiredExtension ? opaqueLabel(*error.requiredExtension) : std::string("none"));
    case Case::duplicateItemID:
    case Case::invalidItemID:
    case Case::invalidName:
    case Case::templateRequired:
    case Case::invalidTemplateReference:
    case Case::nameNormalizationFailed:
    case Case::allocationExhausted: return prefix + ":" + opaqueLabel(error.identifier);
    }
    return prefix;
}

// Effect errors give their bare case name, while the other two families get a prefix. An empty
// result sends the caller on to the generic labels.
std::optional<std::string> classifiedProductError(const std::exception& error) {
    if (const auto* access = dynamic_cast<const Infrastructure::FileAccessError*>(&error)) {
        return std::string("FileAccess.") + access->what();
    }
    if (const auto* effect = dynamic_cast<const CreationEffectErrorV1*>(&error)) return std::string(effect->what());
    if (const auto* draft = dynamic_cast<const CreationDraftErrorV1*>(&error)) {
        return "CreationDraft." + std::string(draftCaseName(draft->kind));
    }
    return std::nullopt;
}

// Unlisted codes keep their number, so EPIPE, which is 32 on Linux and macOS, reads "errno=32".
std::string posixLabel(std::int32_t code) {
    switch (code) {
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    case EBUSY: return "EBUSY";
    case EEXIST: return "EEXIST";
    case ENOTDIR: return "ENOTDIR";
    case EINVAL: return "EINVAL";
    case ENOSPC: return "ENOSPC";
    case EROFS: return "EROFS";
    case EAGAIN: return "EAGAIN";
    case EDQUOT: return "EDQUOT";
    default: return "errno=" + std::to_string(code);
    }
}

// The wording feeds the key word search: "fileWriteOutOfSpace" leads to disk-full and
// "fileWriteFileExists" to conflict. An unlisted code gives the bare number.
std::string cocoaLabel(std::int64_t code) {
    switch (code) {
    case 513: return "fileWriteNoPermission";
    case 640: return "fileWriteOutOfSpace";
    case 642: return "fileWriteVolumeReadOnly";
    case 516: return "fileWriteFileExists";
    case 4: return "fileNoSuchFile";
    case 257: return "fileReadNoPermission";
    case 260: return "fileReadNoSuchFile";
    default: return std::to_string(code);
    }
}

std::optional<std::int32_t> posixCode(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_category& category = system->code().category();
        // Only these categories number their values like errno. The stream category has its own
        // numbering, where 1 would otherwise be read as EPERM. Filesystem errors derive from
        // system_error and are covered as well.
        if (category == std::generic_category() || category == std::system_category()) {
            return static_cast<std::int32_t>(system->code().value());
        }
    }
    return std::nullopt;
}

std::string nsErrorLabel(const std::exception& error) {
    // Specific types go first, because the generic form further down would lose their case
    // prefixes and hashed identifiers.
    if (const auto* plan = dynamic_cast<const CreationPlanErrorV1*>(&error)) return planErrorLabel(*plan);
    if (std::optional<std::string> product = classifiedProductError(error)) return *product;
    if (std::optional<std::int32_t> code = posixCode(error)) return "POSIX " + posixLabel(*code);

    // typeid sees the dynamic type, as std::exception is polymorphic. A plain std::runtime_error
    // becomes "runtime_error std.runtime_error:0"; its message is left out, since it may hold
    // paths or names.
    const std::string qualified = demangled(typeid(error));
    std::string domain = dotted(qualified);
    std::string code = "0";
    // A system error gets here only with a category posixCode refused, so the category name
    // replaces the type as domain; a stream error, for instance, can end in "iostream:1".
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        domain = system->code().category().name();
        code = std::to_string(system->code().value());
    } else if (dynamic_cast<const BatchRenameCore::LQError*>(&error) != nullptr) {
        // The system's own errors answer their ASCII case name, never user text.
        code = error.what();
    }
    return unqualified(qualified) + " " + domain + ":" + code;
}

std::string nsErrorLabel(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behavior, so null is answered first, with the same
    // label as an exception not derived from std::exception.
    if (!error) return "unknown unknown:0";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return nsErrorLabel(e);
    } catch (...) {
        return "unknown unknown:0";
    }
}

std::string stableErrorCodeForLabel(std::string_view label) {
    // The first matching row wins, so narrow texts must stay above wide ones.
    // "CreationDraft.templateRequired" gives template-required only because that row precedes
    // "template", which would answer template-missing. Entries must be lower case, as the label is
    // lowered before the search.
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"permission", "permission-denied"},
        {"eacces", "permission-denied"},
        {"eperm", "permission-denied"},
        {"disk-full", "disk-full"},
        {"outofspace", "disk-full"},
        {"enospc", "disk-full"},
        {"edquot", "disk-full"},
        {"conflict", "conflict"},
        {"exist", "conflict"},
        {"stale", "target-grant-stale"},
        {"identitychanged", "target-grant-stale"},
        {"templatenotallowed", "template-not-allowed"},
        {"templaterequired", "template-required"},
        {"template", "template-missing"},
        {"invalidname", "invalid-name"},
        {"invalid-name", "invalid-name"},
        {"invalidnaming", "invalid-name"},
        {"extension", "invalid-extension"},
        {"invalidtargetgrant", "invalid-target-grant"},
        {"invalidcount", "invalid-request"},
        {"invalidsequencewidth", "invalid-request"},
        {"invalidrequestid", "invalid-request"},
        {"reauthorization", "reauthorization-required"},
    };
    const std::string lowered = creationOperationLogLowercasedASCII(label);
    for (const auto& [text, code] : table) {
        // Errno names need whole words; other entries match anywhere, which is how "exist" finds
        // "POSIX EEXIST" and yields conflict.
        if (isErrnoName(text) ? containsWord(lowered, text) : lowered.find(text) != std::string::npos) {
            return std::string(code);
        }
    }
    // Also the answer for known errors without a row, such as "POSIX EIO".
    return "unclassified-failure";
}

std::string stableErrorCode(const std::exception& error) { return stableErrorCodeForLabel(nsErrorLabel(error)); }

std::string stableErrorCode(const std::exception_ptr& error) { return stableErrorCodeForLabel(nsErrorLabel(error)); }

} // namespace LQBatchRename::CreationOperationLog
