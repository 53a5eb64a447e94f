#pragma once

#include "App/Web/AppWebSurfaceCenter.h"

#include <string>

namespace LQBatchRename {

// What the pending web surface view shows for one state, without Qt: the view lays it out.
// Titles are localisation keys whose text is the one shown; `code` is shown verbatim.
struct PendingWebSurfaceContent {
    enum class Layout {
        label,     // a symbol and a title on one line (idle, ready, externalHandoffFailed)
        progress,  // an indeterminate progress indicator with its title (loading, pending)
        blocked,   // a large symbol, a title, the refusal code
    };

    Layout layout = Layout::label;
    std::string symbol;        // symbol name; empty for a progress indicator
    std::string title;         // localisation key of the title
    std::string colourHex;     // "#RRGGBB" for symbol and title; empty: secondary foreground
    std::string code;          // the refusal's stable code (blocked only)
    std::string note;          // localisation key of the note under the indicator (pending only)
    bool showsRetry = false;   // the two failure states offer the retry button

    friend bool operator==(const PendingWebSurfaceContent&, const PendingWebSurfaceContent&) = default;
};

PendingWebSurfaceContent pendingWebSurfaceContent(const AppWebSurfaceState& state);

} // namespace LQBatchRename
