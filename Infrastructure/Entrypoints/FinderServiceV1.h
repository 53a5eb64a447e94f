#pragma once

#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Port: what another program offers the Services entry, read on the main executor. Either form
// may be missing (nullopt); both are read as they stand, untrusted.
class FinderServicePasteboardV1 {
public:
    virtual ~FinderServicePasteboardV1() = default;
    // The "text/uri-list" flavour: URIs one per line (CRLF or LF), "#" lines are comments.
    virtual std::optional<std::string> uriList() const = 0;
    // The legacy "NSFilenamesPboardType" flavour: a list of paths.
    virtual std::optional<std::vector<std::string>> filenames() const = 0;
};

// One menu of the application as the Services registrar sees it: titled items, each with an
// optional submenu. A reference type, like the menus it stands for.
struct ApplicationMenuV1;
struct ApplicationMenuItemV1 {
    std::string title;
    std::shared_ptr<ApplicationMenuV1> submenu;
};
struct ApplicationMenuV1 {
    std::vector<ApplicationMenuItemV1> items;
};

// Port: the application as far as its Services entry goes; called on the main executor. This
// desktop has no Services menu, so the application's own form does nothing and has no main menu
// (LinuxServicesApplicationV1); the registrar goes through the port all the same.
class FinderServiceApplicationV1 {
public:
    virtual ~FinderServiceApplicationV1() = default;
    virtual void clearServicesProvider() = 0;
    virtual void clearServicesMenu() = 0;
    // Asks the system to rebuild its list of dynamic Services.
    virtual void updateDynamicServices() = 0;
    // The main menu, or null when the application has none.
    virtual ApplicationMenuV1* mainMenu() = 0;
};

// Reads one variable of the process environment; nullopt when it is not set.
using EnvironmentLookupV1 = std::function<std::optional<std::string>(std::string_view name)>;

} // namespace LQBatchRename
