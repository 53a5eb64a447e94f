/*
 * Reads the settings of a rename preview from its operation spec, settles the destination folder,
 * names items through the rule pipeline and turns each outcome into a plan item. The spec readers
 * fall back to a default on a missing or unknown value, whereas an unusable destination or a
 * source path that is not text throws. A name the rules could not compute travels as a reason
 * code: pipelineName sets it, planItem stores it in the item's fields and blocks the item, and
 * executionRefusal reads it back. The parallel loop knows nothing of renaming and keeps its state
 * on the caller's stack.
 */
#include "App/Operation/Rename/RenamePlanningSupportV1.h"

#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UnicodeText.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <chrono>

namespace LQBatchRename::RenamePlanningSupport {

using namespace Infrastructure;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Error = AppOperationRuntimeErrorV1;
using OperationPlanningSupport::member;
using OperationPlanningSupport::stringMember;

namespace {

// Fills the item identifier of the access request when the destination folder is opened, since
// that access belongs to no single source.
constexpr std::string_view kRenamePlanningSupportDestinationItemID = "processing-destination";

// Cuts to whole milliseconds: 1,999,999 ns gives 1 ms. The nanoseconds count forward from the
// second even before 1970, so -1 s and 500,000,000 ns give -500 ms.
BatchRenameCore::RuleDate ruleDate(const struct statx_timestamp& t) {
    return BatchRenameCore::RuleDate(std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_nsec / 1000000));
}

} // namespace

FileProcessingModeV1 readMode(const std::optional<JSONObject>& spec) {
    if (!spec || spec->empty()) return FileProcessingModeV1::inPlace;
    const std::string* raw = stringMember(spec, "fileProcessingMode");
    if (!raw) return FileProcessingModeV1::inPlace;
    return BatchRenameCore::fromRawValue<FileProcessingModeV1>(*raw).value_or(FileProcessingModeV1::inPlace);
}

FileProcessingConflictPolicyV1 readPolicy(const std::optional<JSONObject>& spec) {
    if (!spec || spec->empty()) return FileProcessingConflictPolicyV1::noOverwrite;
    const std::string* raw = stringMember(spec, "conflictPolicy");
    return raw && *raw == "automatic-rename" ? FileProcessingConflictPolicyV1::automaticRename
                                             : FileProcessingConflictPolicyV1::noOverwrite;
}

std::int64_t readSequenceStep(const std::optional<JSONObject>& spec) {
    const JSONValue* value = member(spec, "sequenceStep");
    if (!value || !value->isInteger() || value->asInteger() < 2) return 1;
    return value->asInteger();
}

bool isFileURL(std::string_view path) {
    // A NUL is refused because system calls take the path as a C string and would stop at it,
    // acting on a shorter path.
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos &&
           BatchRenameCore::UnicodeText::isValidUTF8(path);
}

void requireUTF8SourcePaths(const std::vector<AppOperationSourceCandidateV1>& sources) {
    const auto notText = std::count_if(sources.begin(), sources.end(), [](const AppOperationSourceCandidateV1& source) {
        return !BatchRenameCore::UnicodeText::isValidUTF8(source.sourceURL);
    });
    if (notText > 0) throw Error::sourceNameNotUTF8(static_cast<std::size_t>(notText));
}

bool isFolderOrPackage(const StableFileIdentity& identity) {
    return identity.kind == FileObjectKind::directory || identity.kind == FileObjectKind::package;
}

std::pair<std::optional<BatchRenameCore::RuleDate>, std::optional<BatchRenameCore::RuleDate>>
readDates(const std::string& path, FileSystemCalling& calls) {
    struct statx status {};
    if (calls.statxAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &status) != 0) return {};
    std::optional<BatchRenameCore::RuleDate> creation;
    std::optional<BatchRenameCore::RuleDate> modification;
    // A successful statx may still lack a date: the kernel sets a bit in stx_mask for each field
    // it filled, so each date is tested on its own.
    if (status.stx_mask & STATX_BTIME) creation = ruleDate(status.stx_btime);
    if (status.stx_mask & STATX_MTIME) modification = ruleDate(status.stx_mtime);
    return {creation, modification};
}

ProcessingDestination resolveProcessingDestination(const std::optional<JSONObject>& spec,
                                                   std::optional<std::string> namedURL,
                                                   const InMemoryProcessingDestinationGrantStoreV1* grantStore,
                                                   const FileAccessCoordinator& coordinator,
                                                   const BatchRenameCore::UUID& requestID,
                                                   BatchRenameCore::RenameDiagnosticOperationV1 operation,
                                                   FileSystemCalling& calls) {
    if (!grantStore) {
        // A file where the folder should be is as unusable as nothing at all.
        struct stat status {};
        // The flag 0 lets stat follow a symbolic link, so a link to a folder is accepted. The
        // tests run left to right: the path is dereferenced only when present, and the status is
        // read only after the call succeeded.
        if (!namedURL || calls.statAt(AT_FDCWD, namedURL->c_str(), &status, 0) != 0 || !S_ISDIR(status.st_mode)) {
            throw Error::previewStateChanged("processing-destination-required");
        }
        // The path goes back as it was given, not canonicalised as in the branch with a store, and
        // no grant comes with it.
        return {std::move(namedURL), std::nullopt};
    }
    const std::optional<std::string> grantID = FileRenameOperationPlannerV1::processingDestinationGrantID(spec);
    std::optional<FileAccessGrant> grant;
    // A spec without a grant identifier and an identifier for which the store returns nothing
    // leave grant empty alike, and so end in the same error.
    if (grantID) grant = grantStore->grant(*grantID);
    if (!grant) throw Error::previewStateChanged("processing-destination-authorization-required");
    std::string url = coordinator.withAccess(
        *grant, {requestID, std::string(kRenamePlanningSupportDestinationItemID), operation}, [&calls](const AuthorizedFileResource& resource) {
            if (!isFolderOrPackage(resource.identity)) {
                throw Error::previewStateChanged("processing-destination-identity-changed");
            }
            // Resolved inside the callback, while the access is open; only the resulting string
            // leaves it.
            return CanonicalFileURLV1::resolve(resource.url, calls);
        });
    return {std::move(url), std::move(grant)};
}

namespace {

// The code of the first stage that timed out.
std::string_view timeOutReason(BatchRenameCore::RulePipelineStage stage) {
    switch (stage) {
    case BatchRenameCore::RulePipelineStage::baseEdit: return kBaseNamePatternTimedOut;
    case BatchRenameCore::RulePipelineStage::extensionEdit: return kExtensionPatternTimedOut;
    default: return kRulePatternTimedOut;
    }
}

} // namespace

PlannedName pipelineName(const BatchRenameCore::RulePipelineProcessor& processor, const BatchRenameCore::RuleInput& input,
                         const BatchRenameCore::RenameRulePipeline& pipeline, BatchRenameCore::RuleDate now,
                         const BatchRenameCore::RuleTimeZone& timeZone, BatchRenameCore::RulePatternTimeOuts& timeOuts,
                         std::string currentName) {
    BatchRenameCore::RulePipelineResult result = processor.process(input, pipeline, now, timeZone, timeOuts);
    // A stage that timed out left its part as it was while the others went on: the result is not
    // the name the rules give, so it is never offered as one.
    if (!result.timedOutStages().empty()) {
        return {std::move(currentName), std::string(timeOutReason(result.timedOutStages().front()))};
    }
    return {result.finalName(), std::nullopt};
}

BatchRenameCore::BatchPlanItemV1 planItem(std::string itemID, bool occupied, JSONObject fields,
                                          const std::optional<std::string>& ineligibilityReason) {
    using BatchRenameCore::PlanItemEligibilityV1;
    // The reason is tested before occupied, so an item the rules could not name is blocked even
    // when its target is also taken. Its name is then just the current one, and a warning would
    // let it run.
    if (ineligibilityReason) {
        fields.insert_or_assign(std::string(kIneligibilityReasonField), JSONValue(*ineligibilityReason));
        return BatchRenameCore::BatchPlanItemV1(std::move(itemID), PlanItemEligibilityV1::blocked, std::move(fields));
    }
    return BatchRenameCore::BatchPlanItemV1(
        std::move(itemID), occupied ? PlanItemEligibilityV1::warning : PlanItemEligibilityV1::eligible, std::move(fields));
}

std::optional<std::string> executionRefusal(const BatchRenameCore::BatchPlanItemV1& item) {
    using BatchRenameCore::PlanItemEligibilityV1;
    if (item.eligibility() == PlanItemEligibilityV1::eligible || item.eligibility() == PlanItemEligibilityV1::warning) {
        return std::nullopt;
    }
    // An empty reason counts as none, so a refusal carries a non-empty text in either case.
    if (const std::optional<std::string_view> reason = item.stringField(kIneligibilityReasonField); reason && !reason->empty())
        return std::string(*reason);
    return std::string("preview-state-changed");
}

void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count < parallelPlanningItemThreshold) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    // Each chunk is a few hundred system calls: small enough to share the work out evenly, large
    // enough that taking the next one costs nothing.
    constexpr std::size_t chunk = 64;
    // Rounds up so that a short last chunk is counted: 1000 items give 1063 / 64 = 16 chunks, the
    // last one covering 960 to 999.
    const std::size_t chunks = (count + chunk - 1) / chunk;
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1. The
    // result lies between 1 and 8, which keeps threads - 1 below from wrapping around.
    const std::size_t threads =
        std::min<std::size_t>({std::max(1U, std::thread::hardware_concurrency()), 8, chunks});
    // Counts chunks, not indexes: the thread that draws 4 works on 256 to 319. The atomic
    // increment alone makes each draw unique, so relaxed order is enough here.
    std::atomic<std::size_t> next{0};
    // The lowest index that failed so far (count while none did), and its error.
    std::atomic<std::size_t> firstFailure{count};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&] {
        for (;;) {
            const std::size_t first = next.fetch_add(1, std::memory_order_relaxed) * chunk;
            if (first >= count) return;
            const std::size_t last = std::min(first + chunk, count);
            for (std::size_t i = first; i < last; ++i) {
                // Past a failure nothing more is needed: the failure is what the caller hears.
                if (i > firstFailure.load(std::memory_order_relaxed)) return;
                try {
                    body(i);
                } catch (...) {
                    // Everything is caught here because an exception leaving a helper's function
                    // would end the process through std::terminate.
                    std::scoped_lock lock(failureMutex);
                    // Compared again under the lock because several threads can fail at once. If
                    // 700 fails first and 130 later, 130 replaces it; in the other order 700 is
                    // dropped. Indexes below a known failure still run, since one of them may fail
                    // and take its place.
                    if (i < firstFailure.load(std::memory_order_relaxed)) {
                        firstFailure.store(i, std::memory_order_relaxed);
                        failure = std::current_exception();
                    }
                    // Leaves only this chunk. Chunks are drawn in rising order, so the thread's
                    // next one lies past the failure and ends it at the first index, or there is
                    // none left.
                    break;
                }
            }
        }
    };
    {
        // Declared after all that work captures by reference, and in a block of its own, so the
        // helpers are joined while those variables still exist.
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        try {
            // Starts at 1 because the calling thread is itself one of the workers.
            for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: those started and this one share the work.
        }
        work();
    } // the helpers are joined here
    // Read without the mutex: the join above has ended the other writers and made their writes
    // visible here, as it does for the results body stored.
    if (failure) std::rethrow_exception(failure);
}

} // namespace LQBatchRename::RenamePlanningSupport
