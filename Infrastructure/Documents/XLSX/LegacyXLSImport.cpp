/*
 * Decides whether an outside .xls decoder may be used, converts its descriptor to and from JSON,
 * and supplies the failure text and result comparison of the .xls import. Eligibility rests on the
 * descriptor's data and the running architecture: readiness, architectures, names and licence
 * evidence are tested in a fixed order, and the first test that fails gives the reason. No
 * decoding happens here.
 */
#include "Infrastructure/Documents/XLSX/LegacyXLSImport.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/TextTrimming.h"
#include "Packages/Support/UnicodeText.h"

#include <sys/utsname.h>

#include <algorithm>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

namespace {

bool isBlank(std::string_view text) {
    return trimmedWhiteSpaceAndLineBreaks(text).empty();
}

bool supportsRunningArchitecture(const std::set<std::string>& architectures) {
    const std::string running = XLSDecoderDescriptor::runningArchitecture();
    if (architectures.count(running) != 0) return true;
    // The 64-bit ARM architecture goes by two names.
    return running == "arm64" && architectures.count("aarch64") != 0;
}

} // namespace

XLSDecoderDescriptor XLSDecoderDescriptor::unavailable() {
    return XLSDecoderDescriptor{{}, {}, std::nullopt, {}, XLSDecoderReadiness::unavailable};
}

std::string XLSDecoderDescriptor::runningArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#else
    // uname is asked only on architectures without a fixed name above; if it fails, the result is
    // an empty name.
    struct utsname name {};
    if (uname(&name) == 0) return name.machine;
    return {};
#endif
}

std::optional<XLSImportBlockReason> XLSDecoderDescriptor::releaseEligibilityFailure() const {
    // The order decides which reason is reported. A descriptor from unavailable() also has blank
    // names and no evidence, yet stops here with decoderUnavailable; a ready decoder listing only
    // x86_64 on an arm64 machine gives decoderNotUniversal even with a blank version.
    if (readiness != XLSDecoderReadiness::ready) return XLSImportBlockReason::decoderUnavailable;
    if (!supportsRunningArchitecture(supportedArchitectures)) return XLSImportBlockReason::decoderNotUniversal;
    if (isBlank(identifier) || isBlank(version)) return XLSImportBlockReason::invalidDecoderDescriptor;
    if (!licenseEvidence || isBlank(*licenseEvidence)) return XLSImportBlockReason::licenseEvidenceMissing;
    return std::nullopt;
}

JSONValue XLSDecoderDescriptor::toJSON() const {
    JSONObject object;
    object.emplace("identifier", identifier);
    object.emplace("version", version);
    // Without evidence the key is left out, not written as null.
    if (licenseEvidence) object.emplace("licenseEvidence", *licenseEvidence);
    // std::set iterates in sorted order, so equal descriptors give the same array.
    JSONArray architectures(supportedArchitectures.begin(), supportedArchitectures.end());
    object.emplace("supportedArchitectures", std::move(architectures));
    object.emplace("readiness", std::string(BatchRenameCore::rawValue(readiness)));
    return object;
}

XLSDecoderDescriptor XLSDecoderDescriptor::fromJSON(const JSONValue& value, const std::string& path) {
    const BatchRenameCore::JSONObjectReader r(value, path);
    std::set<std::string> architectures;
    const JSONArray& array = r.requiredArray("supportedArchitectures");
    for (std::size_t i = 0; i < array.size(); ++i) {
        // Repeated names collapse in the set; the path passed along carries the index of the
        // element.
        architectures.insert(BatchRenameCore::requireString(array[i], BatchRenameCore::elementPath(r.memberPath("supportedArchitectures"), i)));
    }
    return XLSDecoderDescriptor{
        r.requiredString("identifier"),
        r.requiredString("version"),
        r.optionalString("licenseEvidence"),
        std::move(architectures),
        r.requiredEnum<XLSDecoderReadiness>("readiness"),
    };
}

namespace {

constexpr std::array kXLSReaderFailureCaseNames{
    BatchRenameCore::CaseText{XLSReaderFailure::Case::encrypted, "encrypted"},
    BatchRenameCore::CaseText{XLSReaderFailure::Case::corrupt, "corrupt"},
    BatchRenameCore::CaseText{XLSReaderFailure::Case::unsupportedFeature, "unsupportedFeature"},
    BatchRenameCore::CaseText{XLSReaderFailure::Case::decoderUnavailable, "decoderUnavailable"},
    BatchRenameCore::CaseText{XLSReaderFailure::Case::readFailed, "readFailed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kXLSReaderFailureCaseNames));

} // namespace

const char* XLSReaderFailure::what() const noexcept {
    // The names are string literals, so the returned pointer is NUL-terminated and outlives the
    // exception; readFailed is the fallback passed for a kind the table lacks.
    return BatchRenameCore::caseText(kXLSReaderFailureCaseNames, kind, "readFailed").data();
}

bool operator==(const XLSImportResult& a, const XLSImportResult& b) {
    // Sheet names match by canonical equivalence, so é as one code point equals e plus a combining
    // accent, where == on strings would compare bytes. Order and count still matter.
    return a.status == b.status &&
           std::equal(a.selectedSheets.begin(), a.selectedSheets.end(), b.selectedSheets.begin(), b.selectedSheets.end(),
                      [](const std::string& x, const std::string& y) { return BatchRenameCore::UnicodeText::canonicallyEqual(x, y); }) &&
           a.rows == b.rows && a.issues == b.issues && a.blockingReason == b.blockingReason;
}

} // namespace LQBatchRename::Infrastructure
