#pragma once

#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"

#include <exception>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace LQBatchRename {

// What a handler answers for one selection: the acknowledgement, or whatever it threw.
using FinderServiceSelectionOutcomeV1 = std::variant<EntrypointTransportAcknowledgementV1, std::exception_ptr>;

// Port: where an ordered file-manager selection (absolute paths, a folder may end in "/") is
// handed on. `done` is called exactly once, possibly before the call returns, on the thread the
// handler finishes on (the main executor for handlers that live there). Refusals of the
// handlers themselves are EntrypointTransportErrorV1; a caller must accept any error.
class FinderServiceSelectionHandlingV1 {
public:
    using Completion = std::function<void(FinderServiceSelectionOutcomeV1)>;
    virtual ~FinderServiceSelectionHandlingV1() = default;
    virtual void forwardOrderedSelection(std::vector<std::string> orderedPaths, Completion done) = 0;
};

// The result a Services call reports: success or the transport's refusal.
using FinderServiceResultV1 = std::variant<EntrypointTransportAcknowledgementV1, EntrypointTransportErrorV1>;

// Port: where the outcome of a Services call goes. Never fails.
class FinderServiceResultReportingV1 {
public:
    virtual ~FinderServiceResultReportingV1() = default;
    virtual void report(const FinderServiceResultV1& result) = 0;
};

// Drops every result.
struct DiscardingFinderServiceResultReporterV1 final : FinderServiceResultReportingV1 {
    void report(const FinderServiceResultV1&) override {}
};

} // namespace LQBatchRename
