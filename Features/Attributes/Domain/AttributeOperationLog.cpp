/*
 * Renders attribute results, capabilities, metadata differences and errors as compact text, and
 * hands finished lines to one logger. Exceptions take two steps: platformForm reduces them to a
 * domain and a code, then nsErrorLabel turns that pair into text, naming errno values through
 * posixCodeLabel and posixLabel. Results that already hold a domain, code and label go through
 * systemSummary instead. The renderers keep no state between calls; the logger is the one shared
 * object.
 */
#include "Features/Attributes/Domain/AttributeOperationLog.h"

#include "Packages/Support/LQError.h"
#include "Packages/Support/Logger.h"
#include "Packages/Support/SHA256.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <typeinfo>

namespace LQBatchRename::AttributeOperationLog {

using BatchRenameCore::rawValue;
using Infrastructure::CapabilityStatus;

namespace {

const BatchRenameCore::Logger& logger() {
    // Built on the first call, which C++ makes safe across threads, so logging does not depend on
    // the order in which static objects of different source files are initialised.
    static const BatchRenameCore::Logger instance{std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                  std::string(category)};
    return instance;
}

BatchRenameCore::LogLevel logLevel(AttributeLogLevel level) {
    switch (level) {
    case AttributeLogLevel::debug: return BatchRenameCore::LogLevel::debug;
    case AttributeLogLevel::standard: return BatchRenameCore::LogLevel::notice;
    // Leaves the switch for the final return, so a value outside the three cases is also logged as
    // an error rather than dropped to a quieter level.
    case AttributeLogLevel::error: break;
    }
    return BatchRenameCore::LogLevel::error;
}

std::string typeName(const std::exception& error) {
    // Through a reference to a polymorphic type, typeid reports the dynamic type, so a derived
    // error is named and not std::exception.
    const char* mangled = typeid(error).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    // With a null output buffer, __cxa_demangle allocates the result with malloc, so it must be
    // released with free, and only after the copy into name. On failure the pointer is null, free
    // does nothing, and the mangled name is returned.
    std::free(demangled);
    return name;
}

std::string_view statusText(CapabilityStatus status) { return rawValue(status); }

} // namespace

bool isEnabled(AttributeLogLevel level) { return logger().isEnabled(logLevel(level)); }

void write(AttributeLogLevel level, std::string_view message) { logger().log(logLevel(level), message); }

std::string requestText(const BatchRenameCore::UUID& requestID) { return requestID.uuidString(); }

std::string itemHash(std::string_view itemID) { return BatchRenameCore::sha256Hex(itemID).substr(0, 16); }

std::string mutationsSummary(const std::vector<AttributeTimestampMutation>& mutations) {
    std::string out;
    for (const AttributeTimestampMutation& mutation : mutations) {
        if (!out.empty()) out += ',';
        out += rawValue(mutation.kind);
    }
    return out;
}

std::string fieldOutcomesSummary(const std::vector<AttributeFieldResult>& fields) {
    std::string out;
    for (const AttributeFieldResult& field : fields) {
        if (!out.empty()) out += ',';
        out += rawValue(field.kind);
        out += ':';
        out += rawValue(field.outcome);
        const std::string system = systemSummary(field.systemDomain, field.systemCode, field.systemLabel);
        // A real summary contains slashes, so it can never equal "none" and be left out by
        // mistake. Domain "POSIX", code 13 and label "EACCES" append "[POSIX/13/EACCES]".
        if (system != "none") out += "[" + system + "]";
    }
    return out;
}

std::string systemSummary(const std::optional<std::string>& domain, const std::optional<std::int64_t>& code,
                          const std::optional<std::string>& label) {
    // A label alone is not shown: both domain and code must be present. "POSIX" and 5 without a
    // label give "POSIX/5/-".
    if (!domain || !code) return "none";
    return *domain + "/" + std::to_string(*code) + "/" + (label ? *label : std::string("-"));
}

std::string posixLabel(std::int32_t errnoValue) {
    // An if-chain, not a switch: on Linux ENOTSUP and EOPNOTSUPP are the same number.
    if (errnoValue == EPERM) return "EPERM";
    if (errnoValue == ENOENT) return "ENOENT";
    if (errnoValue == EIO) return "EIO";
    if (errnoValue == EACCES) return "EACCES";
    if (errnoValue == EBUSY) return "EBUSY";
    if (errnoValue == EINVAL) return "EINVAL";
    if (errnoValue == EROFS) return "EROFS";
    if (errnoValue == EAGAIN) return "EAGAIN";
    // Tested before EOPNOTSUPP, so where the two share a number this name is the one printed. The
    // next test matters only where they differ.
    if (errnoValue == ENOTSUP) return "ENOTSUP";
    if (errnoValue == EOPNOTSUPP) return "EOPNOTSUPP";
    if (errnoValue == ESTALE) return "ESTALE";
    return "errno=" + std::to_string(errnoValue);
}

std::string posixCodeLabel(std::int64_t code) {
    // The range test must come before the cast: 4294967297 (2^32 + 1) would otherwise narrow to 1
    // and be reported as EPERM.
    if (code < std::numeric_limits<std::int32_t>::min() || code > std::numeric_limits<std::int32_t>::max())
        return "errno=" + std::to_string(code);
    return posixLabel(static_cast<std::int32_t>(code));
}

std::string cocoaLabel(std::int64_t code) {
    switch (code) {
    case 4: return "fileNoSuchFile";
    case 257: return "fileReadNoPermission";
    case 260: return "fileReadNoSuchFile";
    case 513: return "fileWriteNoPermission";
    case 642: return "fileWriteVolumeReadOnly";
    case 3328: return "featureUnsupported";
    // An unlisted code comes back as bare decimal, without the "errno=" prefix that posixLabel
    // uses: 512 gives "512".
    default: return std::to_string(code);
    }
}

// The order of the tests decides the result. The three attribute error types come before
// nativeErrno, which can find an errno in a nested exception, so they keep their own domain and
// code even when they wrap a system error. The type name with code 0 is the last resort.
SystemErrorForm platformForm(const std::exception& error) {
    if (const auto* classified = dynamic_cast<const AttributeClassifiedWriteError*>(&error))
        return {classified->systemDomain, classified->systemCode};
    if (const auto* read = dynamic_cast<const AttributeMetadataReadError*>(&error))
        return {std::string(AttributeMetadataReadError::domain), read->code()};
    if (const auto* write = dynamic_cast<const AttributeTimestampWriteError*>(&error))
        return {std::string(AttributeTimestampWriteError::domain), write->code()};
    if (const auto errnoValue = BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error))
        return {std::string(posixErrorDomain), *errnoValue};
    return {typeName(error), 0};
}

SystemErrorForm platformForm(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered before the try
    // block.
    if (!error) return {"unknown", 0};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // The exception is caught by reference, which keeps its dynamic type; a copy would be
        // sliced and the dynamic_cast tests in the other overload would all fail.
        return platformForm(e);
    } catch (...) {
        return {"unknown", 0};
    }
}

std::string nsErrorLabel(const std::exception& error) {
    const SystemErrorForm form = platformForm(error);
    // Tests the resulting domain and not the exception type, so a classified error whose
    // systemDomain is "POSIX" is labelled like a system error: code 13 gives "POSIX EACCES".
    if (form.domain == posixErrorDomain) return "POSIX " + posixCodeLabel(form.code);
    // These types already received a meaningful domain and code from platformForm, so they skip
    // the what() form below even if they are LQErrors too.
    const bool typed = dynamic_cast<const AttributeClassifiedWriteError*>(&error) ||
                       dynamic_cast<const AttributeMetadataReadError*>(&error) ||
                       dynamic_cast<const AttributeTimestampWriteError*>(&error);
    if (!typed && dynamic_cast<const BatchRenameCore::LQError*>(&error))
        return form.domain + "." + error.what() + ":" + std::to_string(form.code);
    // Also reached by ordinary standard exceptions, whose domain is the type name: a
    // std::runtime_error gives "std::runtime_error:0", and its message is not shown.
    return form.domain + ":" + std::to_string(form.code);
}

// Rethrows here instead of calling platformForm on the pointer, because the label may need what()
// and the dynamic type of the live exception. "unknown:0" matches the domain and code platformForm
// gives for the same inputs.
std::string nsErrorLabel(const std::exception_ptr& error) {
    if (!error) return "unknown:0";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return nsErrorLabel(e);
    } catch (...) {
        return "unknown:0";
    }
}

std::string capabilitiesLabel(const Infrastructure::VolumeCapabilities& capabilities) {
    // isReadOnly has three states: an empty optional means not known and prints "ro?", so presence
    // is tested before the value is read.
    std::string out = !capabilities.isReadOnly ? "ro?" : (*capabilities.isReadOnly ? "ro" : "rw");
    out += ",birth=";
    out += statusText(capabilities.creationTime);
    out += ",mtime=";
    out += statusText(capabilities.modificationTime);
    out += ",atime=";
    out += statusText(capabilities.accessTime);
    return out;
}

std::string timestampsSummary(const AttributeTimestampSnapshot& snapshot) {
    std::string out;
    // Walks every kind instead of just the stored values, so a missing timestamp shows up as
    // "=absent". The time itself is never printed.
    for (AttributeTimestampKind kind : BatchRenameCore::allCases<AttributeTimestampKind>()) {
        if (!out.empty()) out += ',';
        out += rawValue(kind);
        out += snapshot.value(kind) ? "=present" : "=absent";
    }
    return out;
}

std::string currentVsTargetSummary(const AttributeTimestampSnapshot& current,
                                   const std::vector<AttributeTimestampMutation>& mutations) {
    std::string out;
    for (const AttributeTimestampMutation& mutation : mutations) {
        if (!out.empty()) out += ',';
        out += rawValue(mutation.kind);
        out += current.value(mutation.kind) ? "=present" : "=absent";
        // The right-hand side is fixed text for each mutation; only the left-hand side depends on
        // the snapshot.
        out += "->present";
    }
    return out;
}

std::string nonTargetDiff(const AttributeNonTargetMetadata& expected, const AttributeNonTargetMetadata& observed) {
    std::string out;
    // Captures out by reference and puts the comma before a name only when one is already there.
    // If just size and flags differ, the result is "size_changed,flags_changed".
    const auto add = [&out](bool differs, const char* name) {
        if (!differs) return;
        if (!out.empty()) out += ',';
        out += name;
    };
    add(expected.byteSize != observed.byteSize, "size_changed");
    add(expected.permissions != observed.permissions, "mode_changed");
    add(expected.ownerID != observed.ownerID, "uid_changed");
    add(expected.groupID != observed.groupID, "gid_changed");
    add(expected.flags != observed.flags, "flags_changed");
    add(expected.linkCount != observed.linkCount, "nlink_changed");
    return out.empty() ? "none" : out;
}

std::string differenceNanoseconds(const std::optional<AttributeTimestampValue>& expected,
                                  const std::optional<AttributeTimestampValue>& observed) {
    // The three cases with a missing side return first, because the arithmetic below dereferences
    // both optionals.
    if (!expected && !observed) return "difference_ns=0 expected_present=false observed_present=false";
    if (!expected) return "difference_ns=n/a expected_present=false observed_present=true";
    if (!observed) return "difference_ns=n/a expected_present=true observed_present=false";
    // expected − observed, every step checked; any overflow reads as the largest value.
    std::int64_t difference = std::numeric_limits<std::int64_t>::max();
    std::int64_t seconds = 0;
    std::int64_t scaled = 0;
    std::int64_t sum = 0;
    // Each step needs the result of the one before, and && stops at the first overflow, leaving
    // difference at its preset maximum. Expected 10 s 200 ns against observed 9 s 900 ns gives 1
    // s, scaled to 1000000000, plus -700, so 999999300. A gap of 9223372037 s already overflows
    // the multiplication.
    if (!__builtin_sub_overflow(expected->secondsSince1970, observed->secondsSince1970, &seconds) &&
        !__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &scaled) &&
        !__builtin_add_overflow(scaled,
                                static_cast<std::int64_t>(expected->nanoseconds) - static_cast<std::int64_t>(observed->nanoseconds),
                                &sum))
        difference = sum;
    return "difference_ns=" + std::to_string(difference) + " expected_present=true observed_present=true";
}

} // namespace LQBatchRename::AttributeOperationLog
