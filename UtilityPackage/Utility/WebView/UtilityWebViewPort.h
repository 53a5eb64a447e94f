#pragma once

#include "UtilityPackage/Utility/WebView/UtilityWebOriginAllowList.h"

#include <string>
#include <string_view>

namespace Utility {

// What the script bridge of a web view asks of the web view that carries it. Implemented by the
// web view's coordinator (WebViewCoordinator); used on the main thread only, while the web view
// lives.
class UtilityWebViewPort {
public:
    virtual ~UtilityWebViewPort() = default;

    // The address of the page the main frame shows now (committed, after redirects); empty before
    // the first page commits. The bridge answers messages only while this is on an allowed origin.
    virtual std::string mainFrameURL() const = 0;
    // The origins pages may talk to the shell from.
    virtual const UtilityWebOriginAllowList& allowList() const = 0;
    // A page's request for a web view of `width` × `height` points: honoured only when the
    // presentation's options allow resizing from the page, clamped to the content area; a request
    // that is not a finite number, or that comes before the content area is known, is dropped.
    virtual void resizeFromPage(double width, double height) = 0;
    // Hands `url` to the browser for the page when the shared gate admits it (http/https, at most
    // one a second; the same gate serves links the navigation policy sends to the browser).
    // Returns whether it went.
    virtual bool openExternalFromPage(std::string_view url) = 0;
};

} // namespace Utility
