#include "Infrastructure/Entrypoints/CommandLine/HeadlessCLIProcessResultV1.h"

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <algorithm>

namespace LQBatchRename::HeadlessCLIExitCodeV1 {

using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::StableOutcomeIDV1;

std::int32_t resolve(const BatchRenameCore::ResultEnvelopeV1& envelope) {
    const auto& items = envelope.items();
    const auto has = [&](StableOutcomeIDV1 outcome) {
        return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.outcomeID() == outcome; });
    };
    const ResultEnvelopeStateV1 state = envelope.state();
    if (has(StableOutcomeIDV1::out023)) return 7; // protocol unsupported
    if (has(StableOutcomeIDV1::out021)) return 6; // cancelled by a signal
    if (state == ResultEnvelopeStateV1::cancelled) return 6;
    if (has(StableOutcomeIDV1::out022)) return 5; // terminal failure
    if (has(StableOutcomeIDV1::out018) || state == ResultEnvelopeStateV1::partial) return 4;
    if (has(StableOutcomeIDV1::out020)) return 3; // permission required
    if (has(StableOutcomeIDV1::out019)) return 1; // invalid usage
    switch (state) {
    case ResultEnvelopeStateV1::planned:
    case ResultEnvelopeStateV1::succeeded: return 0;
    case ResultEnvelopeStateV1::rejected: return 2;
    case ResultEnvelopeStateV1::failed: return 5;
    case ResultEnvelopeStateV1::cancelling:
    case ResultEnvelopeStateV1::cancelled: return 6;
    case ResultEnvelopeStateV1::partial: return 4;
    case ResultEnvelopeStateV1::running:
    case ResultEnvelopeStateV1::recoveryRequired:
    case ResultEnvelopeStateV1::forwarded: return 7;
    }
    return 7;
}

} // namespace LQBatchRename::HeadlessCLIExitCodeV1
