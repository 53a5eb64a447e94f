#pragma once

namespace LQBatchRename {

// Port: brings the main application to the front (raises and focuses the main window). Never
// fails; may be called from any thread, and does its work on the main executor.
class EntrypointApplicationActivatingV1 {
public:
    virtual ~EntrypointApplicationActivatingV1() = default;
    virtual void activateMainApplication() = 0;
};

} // namespace LQBatchRename
