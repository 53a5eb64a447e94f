/*
 * Plans a batch creation for preview: from a command naming one folder it produces an operation
 * request, a sealed plan and the names to display. makePreview drives one PreviewRun through its
 * stages in a fixed order, from destination and identity through grant, listing and batch request
 * to planning and projection. A stage that cannot go on throws, which ends the preview. The folder
 * is registered with the effect and the entries are stored only after the last stage has
 * succeeded, so a preview that fails earlier leaves both as they were. Execution later finds those
 * entries by request ID.
 */
#include "App/Operation/Creation/CreationOperationPlannerV1.h"

#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "App/Operation/Creation/FoundationCreationEffectV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"
#include "Features/Creation/CreationDraftAdapterV1.h"
#include "Features/Creation/CreationOperationLog.h"
#include "Features/Creation/CreationPlannerV1.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/VolumeCapabilityProbing.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"

#include <cassert>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <unordered_set>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::DigestV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;
using Level = CreationLogLevelV1;
namespace CreationLog = CreationOperationLog;
namespace Paths = ProcessingPaths;
using namespace OperationPlanningSupport;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCreationOperationPlannerOperation = "create";

// Takes a callable instead of a finished string, which leaves it to the logger whether the message
// is built at all.
template <class MakeMessage>
void log(Level level, MakeMessage&& makeMessage) {
    CreationLog::logger().logWith(level, std::forward<MakeMessage>(makeMessage));
}

std::string creationOperationPlannerLabel(std::string_view text) { return CreationLog::opaqueLabel(text); }

// A missing member and one of another type look the same to the caller: a count given as the text
// "5" is treated like no count, and the default applies.
std::optional<std::int64_t> integerMember(const std::optional<JSONObject>& spec, std::string_view key) {
    const JSONValue* value = member(spec, key);
    if (!value || !value->isInteger()) return std::nullopt;
    return value->asInteger();
}

// The array when every element is a string (an empty array gives an empty list), else nothing.
std::optional<std::vector<std::string>> stringArray(const std::optional<JSONObject>& spec, std::string_view key) {
    const JSONValue* value = member(spec, key);
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value->asArray().size());
    // One element of another type voids the whole array: ["a", 1] gives nothing, not ["a"], so the
    // preview then falls back to the naming pattern.
    for (const JSONValue& element : value->asArray()) {
        if (!element.isString()) return std::nullopt;
        out.push_back(element.asString());
    }
    return out;
}

// A recognised kind in the spec wins over the family, so a createFiles command can still ask for
// directories. An unknown or missing kind falls back to what the family implies.
CreationOutputKindV1 readKind(const std::optional<JSONObject>& spec, AppOperationFamilyV1 family) {
    if (const std::string* text = stringMember(spec, "kind")) {
        if (const auto kind = BatchRenameCore::fromRawValue<CreationOutputKindV1>(*text)) return *kind;
    }
    return family == AppOperationFamilyV1::createFolders ? CreationOutputKindV1::directory : CreationOutputKindV1::textFile;
}

// Only the exact text "automatic-rename" permits renaming. Every other value, including a missing
// or misspelt one, gives the stricter noOverwrite.
CreationWritePolicyV1 readWritePolicy(const std::optional<JSONObject>& spec) {
    const std::string* text = stringMember(spec, "conflictPolicy");
    return text && *text == "automatic-rename" ? CreationWritePolicyV1::automaticRename : CreationWritePolicyV1::noOverwrite;
}

// A package passes as a folder here, so it can serve as the chosen folder or as the destination.
bool isFolderKind(FileObjectKind kind) { return kind == FileObjectKind::directory || kind == FileObjectKind::package; }

// The error number comes in as an argument, so it is captured before cleanup during unwinding can
// change errno.
[[noreturn]] void throwErrno(int error, const char* what) { throw std::system_error(error, std::system_category(), what); }

// Whether the last component of `path` is a symbolic link; nothing there is no link. Any other
// failure to look is thrown: a path that could not be checked is never taken as plain.
bool isSymbolicLink(FileSystemCalling& calls, const std::string& path) {
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW the call would describe what the link points to, and S_ISLNK
    // could not be true.
    if (calls.statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISLNK(st.st_mode);
    // ENOTDIR means that a parent in the path is not a folder, so there can be no entry at the
    // path either.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throwErrno(errno, "inspect");
}

// What is at the destination (followed), as the preview plans with it: nothing, a folder, or
// something else. A destination that could not be looked at is thrown, never taken as missing.
struct DestinationKind {
    bool exists = false;
    bool isDirectory = false;
};
DestinationKind destinationKind(FileSystemCalling& calls, const std::string& path) {
    struct stat st {};
    if (calls.statAt(AT_FDCWD, path.c_str(), &st, 0) == 0) return {true, S_ISDIR(st.st_mode)};
    // This stat follows links, so a dangling link would also end here as missing. listInside
    // refuses links before it calls this function, which keeps the two cases apart.
    if (errno == ENOENT) return {};
    throwErrno(errno, "destination");
}

// The whole of a regular file, read once, refused above `limit` bytes. Opened without blocking, so
// a named pipe or a device named as the template is refused by its type at once instead of
// waiting for a writer; the read itself blocks as usual.
std::vector<std::uint8_t> readTemplate(FileSystemCalling& calls, const std::string& path, std::uint64_t limit) {
    // O_NOCTTY keeps a terminal device named as the template from becoming the process's
    // controlling terminal, and O_CLOEXEC keeps the descriptor out of programs the process starts.
    const int fd = calls.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) throwErrno(errno, "template");
    const ScopedDescriptor descriptor(calls, fd);
    struct stat st {};
    // The empty path with AT_EMPTY_PATH inspects the open descriptor itself, so the type and size
    // belong to the file that is read below, even if the path is replaced in the meantime.
    if (calls.statAt(fd, "", &st, AT_EMPTY_PATH) != 0) throwErrno(errno, "template");
    if (S_ISDIR(st.st_mode)) throwErrno(EISDIR, "template");
    if (!S_ISREG(st.st_mode)) throwErrno(EINVAL, "template");
    if (calls.clearNonBlocking(fd) != 0) throwErrno(errno, "template");
    // Checked before the reserve below, so a huge file is refused without allocating memory for
    // it. A file of exactly the limit is accepted.
    if (static_cast<std::uint64_t>(st.st_size) > limit) throwErrno(EFBIG, "template");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = calls.read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // An interrupted read transferred nothing, so it is simply repeated.
            if (errno == EINTR) continue;
            throwErrno(errno, "template");
        }
        if (got == 0) break;
        // The file can grow after its size was checked. With a limit of 100 bytes and a size of 90
        // at the check, a read that yields 120 bytes is refused here, before the bytes are kept.
        if (bytes.size() + static_cast<std::size_t>(got) > limit) throwErrno(EFBIG, "template");
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

// What the preview learned inside the coordinator's access.
struct Listing {
    // The live folder as the coordinator handed it over; makePreview later registers it with the
    // effect and stores it as the preview's target.
    AuthorizedFileResource root;
    std::string destination;
    bool exists = false;
    bool isDirectory = false;
    // Stays empty when the destination does not exist yet, which plans the same way as an empty
    // folder.
    std::vector<std::string> names;
    // No value means that the volume could not be asked. The log shows this as "unknown", and
    // planning treats it as not case-sensitive.
    std::optional<bool> caseSensitive;
};

std::vector<std::string> listNames(FileSystemCalling& calls, const std::string& folder) {
    // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the earlier link
    // check, and O_DIRECTORY makes it fail if it was swapped for something that is not a folder.
    const int fd = calls.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) throwErrno(errno, "listing");
    ScopedDescriptor descriptor(calls, fd);
    std::vector<std::string> names;
    if (calls.listDirectory(fd, names) != 0) throwErrno(errno, "listing");
    return names;
}

} // namespace

CreationOperationPlannerV1::Environment CreationOperationPlannerV1::Environment::standard(FileSystemCalling& calls) {
    // One identity reader serves both the environment and the bookmarks. The calls object is kept
    // as a plain pointer, so it must outlive the environment and any planner built from it.
    auto reader = std::make_shared<LinuxFileIdentityReader>();
    return {reader, std::make_shared<LinuxFileBookmarks>(reader), std::make_shared<LinuxSecurityScopeAccessor>(),
            std::make_shared<LinuxVolumeCapabilityProbe>(), defaultTemplateSizeLimit, &calls};
}

CreationOperationPlannerV1::CreationOperationPlannerV1(std::shared_ptr<CreationPreparedPlanStoreV1> itemStore,
                                                       std::shared_ptr<FoundationCreationEffectV1> effect,
                                                       BatchRenameCore::RenameDiagnosticsV1 diagnostics,
                                                       FileAccessCoordinator accessCoordinator, Environment environment)
    : m_itemStore(std::move(itemStore)),
      m_effect(std::move(effect)),
      m_diagnostics(std::move(diagnostics)),
      m_accessCoordinator(std::move(accessCoordinator)),
      m_environment(std::move(environment)) {
    // The calls pointer has no fallback: the standard environment below is itself built from it,
    // so the caller must provide it.
    assert(m_environment.calls);
    const Environment fallback = Environment::standard(*m_environment.calls);
    // Each missing port is filled in on its own, so a caller can replace a single one and leave
    // the others null. The template size limit is taken as given.
    if (!m_environment.identityReader) m_environment.identityReader = fallback.identityReader;
    if (!m_environment.bookmarks) m_environment.bookmarks = fallback.bookmarks;
    if (!m_environment.scopeAccessor) m_environment.scopeAccessor = fallback.scopeAccessor;
    if (!m_environment.volumeProbe) m_environment.volumeProbe = fallback.volumeProbe;
}

// Hashes the request's protocol JSON, so a change to any encoded part, such as one item's name,
// changes the digest that projectPlan puts into the operation request.
DigestV1 CreationOperationPlannerV1::digest(const CreationBatchRequestV1& request) {
    return DigestV1::sha256(BatchRenameCore::ProtocolJSONCodecV1::encode(request));
}

std::optional<std::pair<CreationTemplateReferenceV1, CreationTemplatePayloadV1>>
CreationOperationPlannerV1::loadAuthorizedTemplate(const std::optional<JSONObject>& spec, CreationOutputKindV1 kind,
                                                   std::uint64_t sizeLimit, FileSystemCalling& calls) {
    // No template is a normal outcome, not an error: it applies to directories, to a missing path
    // and to a path that is empty after trimming. A path that is given but cannot be read makes
    // readTemplate throw.
    if (kind == CreationOutputKindV1::directory) return std::nullopt;
    const std::string* raw = stringMember(spec, "templatePath");
    if (!raw) return std::nullopt;
    const std::string_view path = trimmed(*raw);
    if (path.empty()) return std::nullopt;
    CreationContentBytesV1 bytes(readTemplate(calls, std::string(path), sizeLimit));
    // Computed before the bytes are moved into the payload below. The reference and the payload
    // carry the same ID and digest, so the one can be matched to the other.
    const DigestV1 contentDigest(bytes.sha256Hex());
    const std::string referenceID(templateReferenceID);
    return std::pair{CreationTemplateReferenceV1{referenceID, contentDigest},
                     CreationTemplatePayloadV1{referenceID, contentDigest, std::move(bytes)}};
}

// One preview as it runs: the planner's ports, the command and what its spec asks for, and what
// each stage has learned so far. makePreview runs the stages in order; a stage reads the fields
// the stages before it set.
struct CreationOperationPlannerV1::PreviewRun {
    PreviewRun(const CreationOperationPlannerV1& planner, const AppOperationPreviewCommandV1& command,
               const UUID& requestID);

    // This check and chosenFolder are static because the constructor calls them in its initializer
    // list, while the object is still incomplete.
    static std::string checkedFamily(AppOperationFamilyV1 family);
    static const AppOperationSourceCandidateV1& chosenFolder(FileSystemCalling& calls,
                                                             const AppOperationPreviewCommandV1& command,
                                                             const std::string& family, const std::string& requestText);
    void readSpec();

    std::int64_t elapsed() const;
    void emit(RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome, std::optional<std::string> itemID,
              std::optional<std::string> code, RenameDiagnosticCountsV1 counts, std::int64_t elapsedMilliseconds) const;
    void failed(RenameDiagnosticStageV1 stage, std::optional<std::string> itemID) const;

    void resolveDestination();
    void readRootIdentity();
    void makeGrant();
    void listDestination();
    Listing listInside(const AuthorizedFileResource& live) const;
    void reportDestinationRead();
    void makeBatchRequest();
    void logStarted() const;
    void planAgainstDestination();
    void countAndLogPlan() const;
    void requireIdentifiableRoot();
    void projectPlan();

    // The planner's ports (named as the planner's members they refer to).
    const Environment& m_environment;
    // The run only borrows the planner's ports, the command and the request ID, so it must not
    // outlive the makePreview call that created it.
    const FileAccessCoordinator& m_accessCoordinator;
    const BatchRenameCore::RenameDiagnosticsV1& m_diagnostics;

    // The command.
    const AppOperationPreviewCommandV1& command;
    const UUID& requestID;
    // The declaration order matters here: members are initialized in this order, and chosenFolder,
    // which sets source, reads family and requestText. With source declared above them it would
    // use strings that are not yet constructed.
    const std::string family;
    const std::string requestText;
    // Refers to the first element of the command's source list, so that list must not change
    // during the run.
    const AppOperationSourceCandidateV1& source;
    const std::optional<JSONObject>& spec;
    // Initialized after source, so the elapsed times do not include the check of the chosen
    // folder.
    const Clock::time_point startedAt;

    // What the spec asks for.
    CreationOutputKindV1 kind = CreationOutputKindV1::textFile;
    // Holds a value even for an empty array; imported below is true only when there is at least
    // one name to use.
    std::optional<std::vector<std::string>> importedNames;
    bool imported = false;
    // Appears only in the log line of logStarted and does not influence the plan.
    std::string nameSource = "other";
    CreationWritePolicyV1 writePolicy = CreationWritePolicyV1::noOverwrite;
    std::string policyText;
    std::int64_t count = 1;
    std::string namingPattern;
    std::int64_t sequenceWidth = 1;
    RenameDiagnosticOperationV1 operation = RenameDiagnosticOperationV1::createFiles;
    const RenameDiagnosticCountsV1 zero{0, 0, 0, 0, 0, 0, 0};

    // The destination and the grant on the chosen folder.
    std::string grantSource;
    std::string destination;
    // True when the destination is the chosen folder itself, false when it is a folder directly
    // inside it.
    bool inRoot = true;
    StableFileIdentity rootIdentity;
    // Empty until makeGrant has run; listDestination and makePreview dereference it without asking
    // again.
    std::optional<FileAccessGrant> madeGrant;
    std::string grantID;
    Listing listing;
    std::int64_t occupied = 0;

    // The batch request, its plan and their projection.
    std::optional<std::pair<CreationTemplateReferenceV1, CreationTemplatePayloadV1>> templatePair;
    CreationBatchRequestV1 batch;
    std::string destinationPath;
    bool caseSensitive = false;
    CreationPlanV1 plan;
    std::string volumeID;
    std::string stableIdentity;
    // The request and the sealed plan are optional because they cannot be built before projectPlan
    // has everything they need. makePreview dereferences both after that stage.
    std::optional<BatchRenameCore::OperationRequestV1> request;
    std::optional<BatchRenameCore::BatchPlanV1> sealed;
    // Maps each item ID to the final name, after any automatic rename, for display.
    std::map<std::string, std::string> previewNames;
};

CreationOperationPlannerV1::PreviewRun::PreviewRun(const CreationOperationPlannerV1& planner,
                                                   const AppOperationPreviewCommandV1& command, const UUID& requestID)
    : m_environment(planner.m_environment),
      m_accessCoordinator(planner.m_accessCoordinator),
      m_diagnostics(planner.m_diagnostics),
      command(command),
      requestID(requestID),
      family(checkedFamily(command.family)),
      requestText(requestID.uuidString()),
      source(chosenFolder(*planner.m_environment.calls, command, family, requestText)),
      spec(command.operationSpec),
      startedAt(Clock::now()) {
    // Runs in the constructor body, when the default values of the fields it overwrites are
    // already in place.
    readSpec();
}

// The family decides files or folders.
std::string CreationOperationPlannerV1::PreviewRun::checkedFamily(AppOperationFamilyV1 family) {
    // Other families are turned away before the file system is touched.
    if (family != AppOperationFamilyV1::createFiles && family != AppOperationFamilyV1::createFolders) {
        throw Error::operationFamilyUnavailable(family);
    }
    return std::string(BatchRenameCore::rawValue(family));
}

// The chosen folder: a folder, and not reached through a symbolic link.
const AppOperationSourceCandidateV1&
CreationOperationPlannerV1::PreviewRun::chosenFolder(FileSystemCalling& calls, const AppOperationPreviewCommandV1& command,
                                                     const std::string& family, const std::string& requestText) {
    // Only the first source is used. The isDirectory flag is what the command claims;
    // readRootIdentity later checks the kind that the identity reader finds on disk.
    if (command.sources.empty() || !command.sources.front().isDirectory) {
        log(Level::error, [&] { return "creation preview missing destination family=" + family + " request=" + requestText; });
        throw Error::invalidTargetName("creation-target-required");
    }
    const AppOperationSourceCandidateV1& source = command.sources.front();
    // The path is tested as the command gave it, before resolveDestination makes it canonical, so
    // that a link is still recognisable as one.
    if (isSymbolicLink(calls, source.sourceURL)) {
        log(Level::error, [&] {
            return "creation preview source is symbolic link family=" + family + " request=" + requestText +
                   " dest=" + creationOperationPlannerLabel(Paths::standardized(source.sourceURL));
        });
        throw Error::creationTargetInvalidKind(source.itemID);
    }
    return source;
}

// The operation spec, and the diagnostic operation it makes.
void CreationOperationPlannerV1::PreviewRun::readSpec() {
    // The kind has to be read first, because the default naming pattern and the diagnostic
    // operation below depend on it.
    kind = readKind(spec, command.family);
    importedNames = stringArray(spec, "importedNames");
    imported = importedNames && !importedNames->empty();
    if (const std::string* text = stringMember(spec, "nameSource"); text && (*text == "import" || *text == "custom")) {
        nameSource = *text;
    }
    writePolicy = readWritePolicy(spec);
    policyText = BatchRenameCore::rawValue(writePolicy);
    // The range is not checked here: zero or a negative count goes to the draft adapter as it is.
    // With imported names the count is not used at all.
    count = integerMember(spec, "count").value_or(1);
    if (const std::string* text = stringMember(spec, "namingPattern")) {
        namingPattern = *text;
    } else {
        // Applies only when the member is missing or not a string; an explicit empty pattern is
        // kept. The {序号} part is the placeholder for the sequence number.
        namingPattern = kind == CreationOutputKindV1::directory ? "新建文件夹{序号}" : "新建文件{序号}.txt";
    }
    sequenceWidth = integerMember(spec, "sequenceWidth").value_or(1);

    // Either sign of folders is enough. A createFolders command whose spec asks for text files is
    // therefore reported as createFolders, while kind still says text file.
    operation =
        kind == CreationOutputKindV1::directory || command.family == AppOperationFamilyV1::createFolders
            ? RenameDiagnosticOperationV1::createFolders
            : RenameDiagnosticOperationV1::createFiles;
}

std::int64_t CreationOperationPlannerV1::PreviewRun::elapsed() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt).count();
    // A negative span is reported as zero, so an event never carries a negative duration.
    return ms < 0 ? std::int64_t{0} : static_cast<std::int64_t>(ms);
}

void CreationOperationPlannerV1::PreviewRun::emit(RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome,
                                                  std::optional<std::string> itemID, std::optional<std::string> code,
                                                  RenameDiagnosticCountsV1 counts, std::int64_t elapsedMilliseconds) const {
    // An absent item ID or code stays absent in the event. A present one is first converted to its
    // diagnostic type, so callers can pass plain strings.
    std::optional<BatchRenameCore::RenameDiagnosticItemIDV1> item;
    if (itemID) item = BatchRenameCore::RenameDiagnosticItemIDV1::fromStableID(*itemID);
    std::optional<BatchRenameCore::RenameDiagnosticErrorCodeV1> errorCode;
    if (code) errorCode = BatchRenameCore::RenameDiagnosticErrorCodeV1::fromStableCode(*code);
    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = stage,
                                                .requestID = requestID,
                                                .itemID = std::move(item),
                                                .operation = operation,
                                                .outcome = outcome,
                                                .errorCode = std::move(errorCode),
                                                .counts = counts,
                                                .elapsedMilliseconds = elapsedMilliseconds}));
}

// Reports the current exception as the failure of `stage`; called inside a catch block.
void CreationOperationPlannerV1::PreviewRun::failed(RenameDiagnosticStageV1 stage, std::optional<std::string> itemID) const {
    // The counts are all zero because a failed stage has none to report. Callers rethrow
    // afterwards, so the original exception still reaches the caller of makePreview.
    emit(stage, RenameDiagnosticOutcomeV1::failed, std::move(itemID), CreationLog::stableErrorCode(std::current_exception()),
         zero, elapsed());
}

// The destination: the chosen folder or one folder directly inside it.
void CreationOperationPlannerV1::PreviewRun::resolveDestination() {
    // Both paths go through the same canonical form, which is what makes the plain string
    // comparisons below meaningful.
    grantSource = FoundationCreationEffectV1::canonicalURL(source.sourceURL, *m_environment.calls);
    const std::string* destinationText = stringMember(spec, "creationDestinationPath");
    destination = destinationText ? FoundationCreationEffectV1::canonicalURL(*destinationText, *m_environment.calls) : grantSource;
    inRoot = destination == grantSource;
    // With /data/out chosen, /data/out/new is accepted, but /data/out/a/b is refused because its
    // parent is /data/out/a. This comes before the access-started event, so a refusal is logged
    // without a diagnostic event.
    if (!inRoot && (destination.empty() || destination.front() != '/' || Paths::parent(destination) != grantSource)) {
        log(Level::error, [&] {
            return "creation preview destination outside grant family=" + family + " request=" + requestText +
                   " dest=" + creationOperationPlannerLabel(destination) + " grantSource=" + creationOperationPlannerLabel(grantSource);
        });
        throw Error::creationTargetInvalidKind(source.itemID);
    }
}

// Identity of the chosen folder.
void CreationOperationPlannerV1::PreviewRun::readRootIdentity() {
    emit(RenameDiagnosticStageV1::creationTargetAccessStarted, RenameDiagnosticOutcomeV1::started, std::nullopt,
         std::nullopt, zero, 0);
    try {
        // The identity belongs to the chosen folder even when the destination is a folder inside
        // it, because the grant is made for the chosen folder.
        rootIdentity = m_environment.identityReader->identity(grantSource);
    } catch (...) {
        failed(RenameDiagnosticStageV1::creationTargetAccessFailed, std::nullopt);
        log(Level::error, [&] {
            return "creation preview dest identity failed family=" + family + " dest=" + creationOperationPlannerLabel(grantSource) +
                   " error=" + CreationLog::nsErrorLabel(std::current_exception());
        });
        throw;
    }
    if (!isFolderKind(rootIdentity.kind)) {
        log(Level::error, [&] {
            return "creation preview target invalid kind family=" + family + " request=" + requestText +
                   " dest=" + creationOperationPlannerLabel(grantSource) + " object=" + std::string(BatchRenameCore::rawValue(rootIdentity.kind));
        });
        throw Error::creationTargetInvalidKind(source.itemID);
    }
}

// A fresh grant: a security-scoped bookmark, else a plain one.
void CreationOperationPlannerV1::PreviewRun::makeGrant() {
    {
        // The inner block ends this access as soon as the grant exists. Listing the folder
        // afterwards goes through the coordinator, with that grant.
        const ScopedSecurityAccess access(*m_environment.scopeAccessor, grantSource);
        try {
            madeGrant.emplace(bookmarkGrant(*m_environment.bookmarks, grantSource, rootIdentity));
        } catch (...) {
            failed(RenameDiagnosticStageV1::creationTargetAccessFailed, std::nullopt);
            log(Level::error, [&] {
                return "creation preview dest grant failed family=" + family + " dest=" + creationOperationPlannerLabel(grantSource) +
                       " error=" + CreationLog::nsErrorLabel(std::current_exception());
            });
            throw;
        }
    }
    // This one text names the folder in the batch items, the target snapshot and the operation
    // request, so the spelling has to be the same everywhere.
    grantID = madeGrant->id().lowercaseString();
}

// What the destination holds, inside the access.
void CreationOperationPlannerV1::PreviewRun::listDestination() {
    const FileAccessGrant& grant = *madeGrant;
    // The try covers both opening the grant and the work in listInside, so a destination refused
    // there, such as a link, also counts as a failure of target access.
    try {
        listing = m_accessCoordinator.withAccess(grant, {requestID, source.itemID, operation},
                                                 [&](const AuthorizedFileResource& live) { return listInside(live); });
    } catch (...) {
        failed(RenameDiagnosticStageV1::creationTargetAccessFailed, source.itemID);
        log(Level::error, [&] {
            return "creation preview dest access failed family=" + family + " dest=" + creationOperationPlannerLabel(destination) +
                   " error=" + CreationLog::nsErrorLabel(std::current_exception());
        });
        throw;
    }
}

// The destination under the live folder: a folder on the chosen folder's volume (or nothing yet),
// the names it holds and whether the volume tells case apart.
Listing CreationOperationPlannerV1::PreviewRun::listInside(const AuthorizedFileResource& live) const {
    // Starts out as a destination that does not exist, with no names and unknown case handling;
    // the steps below fill in what they find.
    Listing out{live, {}, false, false, {}, std::nullopt};
    const std::string liveRoot = FoundationCreationEffectV1::canonicalURL(live.url, *m_environment.calls);
    // Built from the folder as it was opened, not from the earlier path. If the grant leads to
    // /data/b while the destination was resolved as /data/a/new, the folder looked at is
    // /data/b/new.
    out.destination = inRoot ? liveRoot : Paths::appending(liveRoot, Paths::lastComponent(destination));
    const std::string& target = out.destination;
    // This has to come before destinationKind, which follows links: a link to a folder elsewhere
    // would otherwise pass as an ordinary directory.
    if (isSymbolicLink(*m_environment.calls, target)) {
        log(Level::error, [&] {
            return "creation preview destination is symbolic link family=" + family + " request=" + requestText +
                   " dest=" + creationOperationPlannerLabel(target);
        });
        throw Error::creationTargetInvalidKind(source.itemID);
    }
    const DestinationKind found = destinationKind(*m_environment.calls, target);
    out.exists = found.exists;
    out.isDirectory = found.isDirectory;
    // A missing destination is not an error: the steps up to the case check are skipped, and the
    // plan runs against an empty list of names.
    if (out.exists && !out.isDirectory) {
        log(Level::error, [&] {
            return "creation preview destination is not directory family=" + family + " request=" + requestText +
                   " dest=" + creationOperationPlannerLabel(target);
        });
        throw Error::creationTargetInvalidKind(source.itemID);
    }
    if (out.exists) {
        const StableFileIdentity identity = m_environment.identityReader->identity(target);
        // Being a directory is not enough. Another volume mounted on a folder inside the chosen
        // one would look like a normal subfolder, but its volume differs from that of the granted
        // folder, so it is refused.
        if (!isFolderKind(identity.kind) || identity.volume != live.identity.volume) {
            log(Level::error, [&] {
                return "creation preview destination identity rejected family=" + family +
                       " request=" + requestText + " dest=" + creationOperationPlannerLabel(target) +
                       " object=" + std::string(BatchRenameCore::rawValue(identity.kind));
            });
            throw Error::creationTargetInvalidKind(source.itemID);
        }
        out.names = listNames(*m_environment.calls, target);
    }
    // Not knowing the case rule does not stop the preview, unlike the failures above: the value
    // stays empty and planning takes the cautious choice.
    try {
        out.caseSensitive = m_environment.volumeProbe->capabilities(live).isCaseSensitive;
    } catch (...) {
        out.caseSensitive = std::nullopt;
    }
    return out;
}

// The destination was read: report its access and what it holds.
void CreationOperationPlannerV1::PreviewRun::reportDestinationRead() {
    // Sent only once the listing has returned, so completed access means that the destination was
    // also checked and read.
    emit(RenameDiagnosticStageV1::creationTargetAccessCompleted, RenameDiagnosticOutcomeV1::succeeded, source.itemID,
         std::nullopt, zero, elapsed());
    occupied = static_cast<std::int64_t>(listing.names.size());
    emit(RenameDiagnosticStageV1::creationSnapshotCompleted, RenameDiagnosticOutcomeV1::succeeded, std::nullopt,
         std::nullopt, RenameDiagnosticCountsV1(occupied, occupied, occupied, 0, 0, 0, 0), elapsed());
}

// Template and batch request.
void CreationOperationPlannerV1::PreviewRun::makeBatchRequest() {
    destinationPath = Paths::standardized(destination);
    try {
        // Read here once and kept for execution, so a later change to the template file does not
        // alter what was previewed. A failure to read it is reported as a planning failure, not as
        // one of target access.
        templatePair = loadAuthorizedTemplate(spec, kind, m_environment.templateSizeLimit, *m_environment.calls);
        std::optional<CreationTemplateReferenceV1> reference;
        if (templatePair) reference = templatePair->first;
        const std::string batchRequestID = requestID.lowercaseString();
        // Imported names replace the generated ones completely: count, pattern and sequence width
        // play no part. The names are passed on unchanged, duplicates included, for the planner to
        // judge.
        if (imported) {
            batch.requestID = batchRequestID;
            batch.items.reserve(importedNames->size());
            for (std::size_t i = 0; i < importedNames->size(); ++i) {
                // IDs count from 1 in the order of the list, so the names "a" and "b" become
                // item-1 and item-2. Repeated names still get distinct IDs.
                batch.items.push_back(CreationItemRequestV1{"item-" + std::to_string(i + 1), grantID, (*importedNames)[i],
                                                            kind, reference, destinationPath});
            }
        } else {
            const CreationDraftV1 draft{kind, count, namingPattern, sequenceWidth, grantID, reference, destinationPath};
            batch = CreationDraftAdapterV1::makeRequest(batchRequestID, draft);
        }
    } catch (...) {
        failed(RenameDiagnosticStageV1::creationPlanFailed, std::nullopt);
        log(Level::error, [&] {
            return "creation request planning failed request=" + requestText + " family=" + family +
                   " dest=" + creationOperationPlannerLabel(destinationPath) + " error=" + CreationLog::nsErrorLabel(std::current_exception());
        });
        throw;
    }
}

// One line that says what this preview plans from.
void CreationOperationPlannerV1::PreviewRun::logStarted() const {
    // Written after the batch request is built and before planning, so the inputs are on record
    // even when planning fails. An unknown case rule is shown as such here, although the plan
    // treats it as not case-sensitive.
    log(Level::notice, [&] {
        return "creation preview started request=" + requestText + " family=" + family + " dest=" + creationOperationPlannerLabel(destinationPath) +
               " grantSource=" + creationOperationPlannerLabel(grantSource) + " destExists=" + (listing.exists ? "true" : "false") +
               " destIsDir=" + (listing.isDirectory ? "true" : "false") + " caseSensitive=" +
               (listing.caseSensitive ? (*listing.caseSensitive ? "true" : "false") : "unknown") +
               " kind=" + std::string(BatchRenameCore::rawValue(kind)) + " items=" + std::to_string(batch.items.size()) +
               " occupied=" + std::to_string(occupied) + " policy=" + policyText + " nameSource=" + nameSource +
               " imported=" + (imported ? "true" : "false") + " pattern=" + creationOperationPlannerLabel(namingPattern);
    });
}

// Plan against what the destination holds (a volume not known to be case-sensitive folds case).
void CreationOperationPlannerV1::PreviewRun::planAgainstDestination() {
    // Taking an unknown volume as folding case errs towards conflict: A.txt and a.txt count as one
    // name, which can cost a needless rename or refusal but does not overlook a clash.
    caseSensitive = listing.caseSensitive.value_or(false);
    try {
        // The names are copied, not moved, because countAndLogPlan reads listing.names again after
        // the plan is made.
        CreationTargetSnapshotV1 snapshot{grantID, listing.names, CreationPlannerV1::comparisonKeyFunction(caseSensitive)};
        plan = CreationPlannerV1(CreationPlannerV1::standardAllocationAttemptLimit)
                   .makePlan(batch, std::vector<CreationTargetSnapshotV1>{std::move(snapshot)}, writePolicy);
    } catch (...) {
        failed(RenameDiagnosticStageV1::creationPlanFailed, std::nullopt);
        log(Level::error, [&] {
            return "creation plan failed family=" + family + " dest=" + creationOperationPlannerLabel(destinationPath) +
                   " error=" + CreationLog::nsErrorLabel(std::current_exception());
        });
        throw;
    }
}

// Count and log refused, renamed and colliding items.
void CreationOperationPlannerV1::PreviewRun::countAndLogPlan() const {
    // The three counts are independent, so one item can add to several: a name that is taken and
    // then changed by automatic renaming counts as a collision and as renamed.
    std::int64_t rejected = 0;
    std::int64_t renamed = 0;
    std::int64_t collisions = 0;
    std::unordered_set<std::string> occupiedKeys;
    occupiedKeys.reserve(listing.names.size());
    // The keys use the same case rule as the plan, so both agree on what is taken. On a volume
    // that folds case, a folder holding Report.txt makes a request for report.txt a collision.
    for (const std::string& name : listing.names) occupiedKeys.insert(CreationPlannerV1::comparisonKey(name, caseSensitive));
    // A taken name is expected when items may be renamed, so it is only a notice; without renaming
    // it stands in the item's way and is logged as an error.
    const Level occupiedLevel = writePolicy == CreationWritePolicyV1::automaticRename ? Level::notice : Level::error;
    for (const CreationPlanItemV1& item : plan.items) {
        if (item.preflightFailure) {
            // The limit cuts off the log lines, not the counting, so the totals in the closing
            // line stay complete for large batches. The other two limits below work the same way.
            if (static_cast<std::size_t>(rejected) < rejectedItemLogLimit) {
                log(Level::error, [&] {
                    return "creation preview item rejected item=" + creationOperationPlannerLabel(item.itemID) + " name=" + creationOperationPlannerLabel(item.requestedName) +
                           " code=" + std::string(BatchRenameCore::rawValue(*item.preflightFailure));
                });
            }
            ++rejected;
        }
        // Compares the requested name, since a final name may already have been changed to avoid
        // the clash. Only names in the folder count: two items that both ask for a.txt in an empty
        // folder give no collision here.
        if (!occupiedKeys.empty() && occupiedKeys.contains(CreationPlannerV1::comparisonKey(item.requestedName, caseSensitive))) {
            if (static_cast<std::size_t>(collisions) < occupiedNameLogLimit) {
                log(occupiedLevel, [&] {
                    return "creation preview name occupied item=" + creationOperationPlannerLabel(item.itemID) + " name=" + creationOperationPlannerLabel(item.requestedName) +
                           " policy=" + policyText + " dest=" + creationOperationPlannerLabel(destinationPath);
                });
            }
            ++collisions;
        }
        // This is an exact comparison, so any difference between the two names counts as renamed,
        // even one in case only.
        if (item.finalName != item.requestedName) {
            if (static_cast<std::size_t>(renamed) < renamedItemLogLimit) {
                log(Level::notice, [&] {
                    return "creation preview renamed item=" + creationOperationPlannerLabel(item.itemID) + " requested=" + creationOperationPlannerLabel(item.requestedName) +
                           " final=" + creationOperationPlannerLabel(item.finalName) +
                           " ordinal=" + (item.conflictOrdinal ? std::to_string(*item.conflictOrdinal) : std::string("-"));
                });
            }
            ++renamed;
        }
    }
    const auto total = static_cast<std::int64_t>(plan.items.size());
    // With 10 items of which 3 are refused, the counts are 10, 3, 0, 3, 0, 0 and 7.
    emit(RenameDiagnosticStageV1::creationPlanCompleted, RenameDiagnosticOutcomeV1::planned, std::nullopt, std::nullopt,
         RenameDiagnosticCountsV1(total, rejected, 0, rejected, 0, 0, total - rejected < 0 ? 0 : total - rejected), elapsed());
    log(Level::notice, [&] {
        return "creation preview ready request=" + requestText + " family=" + family + " dest=" + creationOperationPlannerLabel(destinationPath) +
               " grantSource=" + creationOperationPlannerLabel(grantSource) + " items=" + std::to_string(total) + " renamed=" + std::to_string(renamed) +
               " occupiedCollisions=" + std::to_string(collisions) + " preflightRejected=" + std::to_string(rejected) +
               " policy=" + policyText;
    });
}

// The chosen folder must be identifiable again at execution.
void CreationOperationPlannerV1::PreviewRun::requireIdentifiableRoot() {
    // Each plan item records the folder's volume and stable identity, so both must be present
    // before the plan is projected. Without them the preview ends here, although the creation plan
    // itself succeeded.
    if (!rootIdentity.volume || !rootIdentity.hasStableResourceEvidence()) {
        log(Level::error, [&] {
            return "creation preview dest identity incomplete family=" + family + " dest=" + creationOperationPlannerLabel(grantSource) +
                   " kind=" + std::string(BatchRenameCore::rawValue(rootIdentity.kind));
        });
        throw Error::sourceIdentityUnverifiable(source.itemID);
    }
    volumeID = rootIdentity.volume->rawValue();
    // The document identity is preferred and the resource identity is the fallback. The check
    // above has to guarantee that one of the two is present, because the chosen one is
    // dereferenced.
    stableIdentity = (rootIdentity.document ? rootIdentity.document : rootIdentity.resource)->rawValue();
}

// The operation request and the sealed plan, one eligible plan item per creation item.
void CreationOperationPlannerV1::PreviewRun::projectPlan() {
    try {
        // The grant is the request's only source, and the digest is taken over the whole batch
        // request, which ties this operation request to the exact items that were planned.
        request.emplace(requestID, BatchRenameCore::OperationEntrypointV1::gui, std::string(kCreationOperationPlannerOperation),
                        std::vector<std::string>{grantID}, BatchRenameCore::OperationModeV1::preview,
                        std::vector<JSONObject>{}, spec, std::nullopt, std::nullopt, std::nullopt, digest(batch));
        std::vector<BatchRenameCore::BatchPlanItemV1> items;
        items.reserve(plan.items.size());
        const std::string sourceReference = "source:" + grantID;
        for (const CreationPlanItemV1& item : plan.items) {
            // The things to create have no identity yet, so every item carries that of the chosen
            // folder. Items are told apart by their target references, which contain the item ID.
            JSONObject fields{
                {"volume_id", volumeID},
                {"stable_identity", stableIdentity},
                {"source_reference", sourceReference},
                {"target_reference", "create:" + item.itemID},
                {"final_target_reference", "create-final:" + item.itemID},
                {"creation_kind", std::string(BatchRenameCore::rawValue(item.kind))},
                {"creation_name", item.finalName},
                {"creation_fingerprint", item.operationFingerprint},
            };
            // A refused item is not dropped: it stays in the plan with its failure code as an
            // extra field, so plan items and creation items still match one to one.
            if (item.preflightFailure) {
                fields.emplace("creation_preflight_failure", std::string(BatchRenameCore::rawValue(*item.preflightFailure)));
            }
            // The fields are moved away here, so anything to be added to them has to come before
            // this line.
            items.emplace_back(item.itemID, BatchRenameCore::PlanItemEligibilityV1::eligible, std::move(fields));
            previewNames.emplace(item.itemID, item.finalName);
        }
        // The policy is noOverwrite even when automatic renaming was requested, because any rename
        // is already settled in the final name that each item carries.
        sealed.emplace(BatchRenameCore::BatchPlanDigestV1::makePlan(*request, std::move(items),
                                                                    BatchRenameCore::ConflictPolicyV1::noOverwrite));
    } catch (...) {
        failed(RenameDiagnosticStageV1::creationPlanFailed, std::nullopt);
        log(Level::error, [&] {
            return "creation operation plan projection failed request=" + requestText + " family=" + family +
                   " dest=" + creationOperationPlannerLabel(destinationPath) + " error=" + CreationLog::nsErrorLabel(std::current_exception());
        });
        throw;
    }
}

AppOperationPreviewProjectionV1 CreationOperationPlannerV1::makePreview(const AppOperationPreviewCommandV1& command,
                                                                        const UUID& requestID) {
    // Constructing the run already checks the family and the chosen folder and reads the spec, so
    // an unsuitable command throws before the first stage.
    PreviewRun run(*this, command, requestID);
    run.resolveDestination();
    run.readRootIdentity();
    run.makeGrant();
    run.listDestination();
    run.reportDestinationRead();
    run.makeBatchRequest();
    run.logStarted();
    run.planAgainstDestination();
    run.countAndLogPlan();
    run.requireIdentifiableRoot();
    run.projectPlan();

    // Register the opened folder and keep the entries for execution.
    m_effect->registerTarget(run.listing.root, *run.madeGrant);
    // A single preview object, with the plan, the target and the template, is handed over for all
    // entries of the request, instead of one per item.
    auto preview = std::make_shared<CreationPreparedPlanStoreV1::Preview>();
    // The plan can be moved out only now, because countAndLogPlan and projectPlan both read it
    // from the run.
    preview->plan = std::move(run.plan);
    preview->target = run.listing.root;
    // Only the payload is needed here; the reference to it already went into the batch items.
    if (run.templatePair) preview->templatePayload = std::move(run.templatePair->second);
    // Stored under the request ID, which the execution adapter uses together with the item ID to
    // find an entry again.
    m_itemStore->replace(requestID, CreationPreparedPlanStoreV1::entries(std::move(preview)));

    // These three members are moved out as the last use of the run, which ends with this function.
    return {std::move(*run.request), std::move(*run.sealed), std::move(run.previewNames)};
}

} // namespace LQBatchRename
