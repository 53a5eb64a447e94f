#pragma once

// Placeholder: the outcome catalogue is being written in this file.
namespace BatchRenameCore {
enum class StableOutcomeIDV1 {
    out001, out002, out003, out004, out005, out006, out007, out008, out009, out010, out011,
    out012, out013, out014, out015, out016, out017, out018, out019, out020, out021, out022,
    out023, out024, out025, out026, out027, out028, out029, out030, out031, out032, out033,
    out034, out035, out036, out037, out038, out039, out040, out041, out042, out043
};
} // namespace BatchRenameCore
