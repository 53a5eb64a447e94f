#pragma once

// Small builders for resolver tests, and a replay of a plan's moves over a directory that checks
// the one promise that matters: no move ever targets a name that is taken when it runs, and every
// entry ends where its decision says.

#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolver.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ConflictTest {

using namespace BatchRenameCore;

inline const ConflictDirectoryKey kDir{"vol-1", "dir-1"};
inline const std::string kToken = "Batch-7";

// The name itself (canonical equivalence does the rest).
inline std::string identityKey(const std::string& name) { return name; }

// A case-insensitive volume: ASCII letters folded.
inline std::string foldingKey(const std::string& name) {
    std::string key = UnicodeText::toNFC(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

inline ConflictVolumeContext context(ConflictVolumeContext::KeyFunction key = identityKey,
                                     const ConflictDirectoryKey& directory = kDir) {
    return ConflictVolumeContext{directory, std::move(key)};
}

inline ConflictRenameRequest rename(std::string itemID, std::string from, std::string to,
                                    ConflictItemKind kind = ConflictItemKind::file, std::int64_t limit = 255,
                                    const ConflictDirectoryKey& directory = kDir) {
    return ConflictRenameRequest{std::move(itemID), directory, std::move(from), std::move(to), kind, limit};
}

// "r1 direct x(1).txt #1", "r2 staged b.txt @.lqbr-stage-batch-7-2", "r3 no-op a.txt".
inline std::string describe(const ConflictDecision& d) {
    std::string text = d.itemID + " " + std::string(rawValue(d.kind)) + " " + d.finalName;
    if (d.conflictOrdinal) text += " #" + std::to_string(*d.conflictOrdinal);
    if (d.stagingName) text += " @" + *d.stagingName;
    return text;
}

// "stage r1 a.txt>.lqbr-stage-batch-7-1".
inline std::string describe(const ConflictMove& m) {
    return std::string(rawValue(m.phase)) + " " + m.itemID + " " + m.fromName + ">" + m.toName;
}

template <class T>
std::vector<std::string> describeAll(const std::vector<T>& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const T& v : values) out.push_back(describe(v));
    return out;
}

// Replays the moves of one directory's plan. Returns an empty string when every move found its
// entry at fromName and toName free, and every entry ended at its final name (entries that no
// request moves stay put); otherwise what went wrong first.
inline std::string replayFault(const std::vector<std::string>& liveNames,
                               const std::vector<ConflictRenameRequest>& requests, const ConflictPlan& plan,
                               const ConflictVolumeContext::KeyFunction& key) {
    std::unordered_map<std::string, std::string> occupant; // key -> entry (its original name)
    for (const std::string& name : liveNames) occupant[UnicodeText::toNFC(key(name))] = name;
    std::map<std::string, std::string> entryOfItem;
    for (const ConflictRenameRequest& r : requests) {
        const auto it = occupant.find(UnicodeText::toNFC(key(r.sourceName)));
        if (it == occupant.end()) return "source of " + r.itemID + " missing";
        entryOfItem[r.itemID] = it->second;
    }
    for (const ConflictMove& m : plan.moves) {
        const std::string from = UnicodeText::toNFC(key(m.fromName));
        const std::string to = UnicodeText::toNFC(key(m.toName));
        const auto it = occupant.find(from);
        if (it == occupant.end() || it->second != entryOfItem[m.itemID]) return "no entry to move for " + describe(m);
        if (occupant.count(to) != 0) return "target taken for " + describe(m);
        if ((m.phase == ConflictMovePhase::direct) == m.journalOwnedStaging) return "ownership wrong for " + describe(m);
        std::string entry = it->second;
        occupant.erase(it);
        occupant[to] = std::move(entry);
    }
    std::map<std::string, std::string> expectedAt; // key -> entry
    for (const std::string& name : liveNames) expectedAt[UnicodeText::toNFC(key(name))] = name;
    for (const ConflictRenameRequest& r : requests) expectedAt.erase(UnicodeText::toNFC(key(r.sourceName)));
    for (const ConflictDecision& d : plan.decisions) expectedAt[UnicodeText::toNFC(key(d.finalName))] = entryOfItem[d.itemID];
    if (expectedAt.size() != occupant.size()) return "entry count changed";
    for (const auto& [k, entry] : expectedAt) {
        const auto it = occupant.find(k);
        if (it == occupant.end() || it->second != entry) return "entry " + entry + " not at its final name";
    }
    return {};
}

} // namespace ConflictTest
