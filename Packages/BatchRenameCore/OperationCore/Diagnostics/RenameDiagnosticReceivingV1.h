#pragma once

namespace BatchRenameCore {

class RenameDiagnosticEventV1;

// Where the diagnostics facade delivers events; the application's receiver writes log lines.
// The facade calls it without holding any lock, possibly from several threads at once, so an
// implementation must tolerate concurrent calls. It may throw; the facade discards the error.
class RenameDiagnosticReceivingV1 {
public:
    virtual ~RenameDiagnosticReceivingV1() = default;
    virtual void receive(const RenameDiagnosticEventV1& event) = 0;
};

} // namespace BatchRenameCore
