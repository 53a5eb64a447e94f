#pragma once

#include "Infrastructure/Web/WebSurfacePolicyModels.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace LQBatchRename {

// Port: opens one address in the user's external browser. The completion is called exactly once,
// on any thread, with true only when the address was actually handed to the browser. Never throws.
class ExternalBrowserOpeningV1 {
public:
    using Completion = std::function<void(bool opened)>;

    virtual ~ExternalBrowserOpeningV1() = default;
    virtual void performExternalHandoff(const std::string& url, Completion completion) = 0;
};

// The opener of a composition that hands nothing to a browser: opens nothing and answers false.
class FailClosedExternalBrowserOpenerV1 final : public ExternalBrowserOpeningV1 {
public:
    void performExternalHandoff(const std::string& url, Completion completion) override;
};

// True for an absolute https address (scheme compared without regard to case) with a host and
// without user or password, written in the URI alphabet (no white space, control or non-ASCII
// byte): the only addresses the hand-off passes to an opener.
bool isHandOffableBrowserAddress(std::string_view url);

// The only path by which an address leaves the application for the external browser. It takes an
// authorization, which only the surface policy issues, and passes its address to the opener.
// Copies share the same opener; a missing opener answers false.
struct ControlledExternalBrowserHandoffV1 {
    explicit ControlledExternalBrowserHandoffV1(std::shared_ptr<ExternalBrowserOpeningV1> opener);

    std::shared_ptr<ExternalBrowserOpeningV1> opener;

    // Asks the opener to open the authorization's address and passes its answer on unchanged; an
    // address that is not https (see isHandOffableBrowserAddress) never reaches the opener and is
    // answered false at once. The completion runs exactly once, on whatever thread answers.
    void perform(const ExternalBrowserAuthorizationV1& authorization, ExternalBrowserOpeningV1::Completion completion) const;
};

} // namespace LQBatchRename
