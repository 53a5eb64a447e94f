/*
 * Decides which source folder may depend on which, and checks this both for #include lines and for
 * links between libraries. Folders are mapped to layers by a prefix table, and each layer has a
 * mask of the layers it may use. scanIncludes reads the source tree and parseModuleGraph reads the
 * library list; checkIncludesFollowLinks needs both results, while checkLinks and checkReachesNone
 * work on the libraries alone. The checks return Violation records, which describe turns into
 * text, and no results are kept between calls.
 */
#include "Layering/ModuleLayering.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace LQBatchRename::Layering {

namespace fs = std::filesystem;

namespace {

// One bit for each layer, so a set of layers fits in one number and membership is a single AND.
// This needs distinct enum values smaller than the number of bits in unsigned.
constexpr unsigned bit(Layer layer) { return 1u << static_cast<unsigned>(layer); }

// The layers, lowest first. Each may include its own layer and those it names; only the views
// may include Qt headers (CMake links Qt into view targets only).
struct LayerRule {
    Layer layer;
    // Must contain the layer's own bit, because two folders of the same layer are checked against
    // each other like other pairs.
    unsigned mayUse;
    bool mayUseQt;
};
constexpr unsigned kCore = bit(Layer::core);
constexpr unsigned kInfrastructure = bit(Layer::infrastructure);
constexpr unsigned kFeatures = bit(Layer::features);
constexpr unsigned kApp = bit(Layer::app);
constexpr unsigned kViews = bit(Layer::views);
// Each Layer value needs a row here, since ruleOf reads the row it finds without checking that
// there is one.
constexpr std::array kLayerRules{
    LayerRule{Layer::core, kCore, false},
    LayerRule{Layer::infrastructure, kCore | kInfrastructure, false},
    LayerRule{Layer::features, kCore | kInfrastructure | kFeatures, false},
    LayerRule{Layer::app, kCore | kInfrastructure | kFeatures | kApp, false},
    LayerRule{Layer::views, kCore | kInfrastructure | kFeatures | kApp | kViews, true},
};

// Which layer a folder belongs to: the row with the longest matching folder wins. A source folder
// that no row covers is reported, so a new top-level folder gets its layer written down here.
constexpr std::array<std::pair<std::string_view, Layer>, 36> kLayerOfFolder{{
    {"Packages/BatchRenameCore", Layer::core},
    // The generic helpers below the operation core: the core's own layer, linked by every other.
    {"Packages/Support", Layer::core},
    {"Infrastructure", Layer::infrastructure},
    {"Features", Layer::features},
    {"App", Layer::app},
    {"App/Views", Layer::views},
    // The application host: its composition root, home window and entry point are views; its
    // shell configuration is plain C++.
    {"App/Shared", Layer::views},
    {"App/Shared/Configuration", Layer::app},
    {"App/Composition", Layer::views},
    {"DesignSystem", Layer::views},
    // The design vocabulary is plain data the view models report with.
    {"DesignSystem/Core", Layer::app},
    // The localisation table is plain C++ usable without Qt.
    {"Resources", Layer::features},
    {"UtilityPackage", Layer::views},
    // The shell's behaviour-log event is a plain value the operation view model reports with.
    {"UtilityPackage/Utility/ClientActionLog", Layer::app},
    // The shell's configuration, models, debug logger, transport, service client, runtime and
    // start-up are plain C++.
    {"UtilityPackage/Utility/Configuration", Layer::app},
    {"UtilityPackage/Utility/Diagnostics", Layer::app},
    {"UtilityPackage/Utility/Models", Layer::app},
    {"UtilityPackage/Utility/Network", Layer::app},
    {"UtilityPackage/Utility/API", Layer::app},
    {"UtilityPackage/Utility/Core", Layer::app},
    {"UtilityPackage/Utility/Storage", Layer::app},
    {"UtilityPackage/Utility/Runtime", Layer::app},
    {"UtilityPackage/Utility/Startup", Layer::app},
    {"UtilityPackage/Utility/Logs", Layer::app},
    {"UtilityPackage/Utility/App", Layer::app},
    {"UtilityPackage/Utility/Platform", Layer::app},
    {"UtilityPackage/Utility/ClientService", Layer::app},
    {"UtilityPackage/Utility/Update", Layer::app},
    {"UtilityPackage/Utility/Shell", Layer::app},
    {"UtilityPackage/Utility/ServiceGraph", Layer::app},
    {"UtilityPackage/Utility/Windows", Layer::app},
    {"UtilityPackage/Utility/Tray", Layer::app},
    {"UtilityPackage/Utility/WebView", Layer::app},
    // The direct edition's update machinery is plain C++ too.
    {"UtilityPackage/Updater", Layer::app},
    // The file-manager helper is a program of its own beside the application model; the menu
    // contracts it shares with the application sit below both.
    {"FileManagerIntegration", Layer::app},
    {"FileManagerIntegration/MenuContracts", Layer::features},
}};

// Top-level folders that hold no layered sources.
constexpr std::array<std::string_view, 6> kUnlayeredTopFolders{"tests", "bench", "fuzz", "tools", "cmake", "packaging"};

// Relies on kLayerRules covering the layer: for a missing row, find_if would return the end, which
// must not be dereferenced.
const LayerRule& ruleOf(Layer layer) {
    return *std::find_if(kLayerRules.begin(), kLayerRules.end(), [&](const LayerRule& r) { return r.layer == layer; });
}

// These words end up in violation messages, which the tests compare literally. The switch has no
// default, so a compiler that warns about unhandled enum values can point to a new layer here.
std::string_view layerName(Layer layer) {
    switch (layer) {
    case Layer::core: return "core";
    case Layer::infrastructure: return "infrastructure";
    case Layer::features: return "features";
    case Layer::app: return "app";
    case Layer::views: return "views";
    }
    return "?";
}

// The character after the prefix must be "/", so App/Views/Main lies under App/Views but
// App/ViewsOld does not. A prefix is written without a trailing slash, or the test would look one
// character too far.
bool isUnder(std::string_view folder, std::string_view prefix) {
    return folder == prefix || (folder.size() > prefix.size() && folder.substr(0, prefix.size()) == prefix &&
                                folder[prefix.size()] == '/');
}

bool isSourceFile(const fs::path& path) {
    // Compared with the last extension only and with case respected: "Probe.test.cpp" counts,
    // "Probe.CPP" does not.
    static const std::set<std::string> kExtensions{".h", ".hpp", ".hh", ".cpp", ".cc", ".cxx", ".inl", ".ipp"};
    return kExtensions.count(path.extension().string()) != 0;
}

// Decides for top-level folders only. A folder called tests or build deeper in the tree is scanned
// like its neighbours.
bool isScannedTopFolder(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // The name needs only to start with "build", which covers folders such as build-release.
    if (!entry.is_directory() || name.empty() || name.front() == '.' || name.rfind("build", 0) == 0) return false;
    if (std::find(kUnlayeredTopFolders.begin(), kUnlayeredTopFolders.end(), name) != kUnlayeredTopFolders.end())
        return false;
    // CMake writes this file at the top of a build tree, so build trees with other names are
    // skipped too.
    return !fs::exists(entry.path() / "CMakeCache.txt");
}

// `#include "x"` or `#include <x>`: the delimiter and the name.
std::optional<std::pair<char, std::string>> includeOf(const std::string& line) {
    // Blanks are allowed before and after "#", as the preprocessor allows them. A line starting
    // with "//" fails here because its first character is not "#".
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    // Only the first seven letters are compared. For "#include_next <x>" the next character is
    // "_", which is no delimiter, so the check below rejects it. An include of a macro name is
    // dropped the same way.
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return std::nullopt;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return std::nullopt;
    const char close = line[i] == '"' ? '"' : '>';
    const std::size_t end = line.find(close, i + 1);
    if (end == std::string::npos) return std::nullopt;
    // For the line #include "a/b.h" the opening quote is at 9 and the closing one at 15, so 15 - 9
    // - 1 = 5 characters are taken from position 10: a/b.h. Text after the closing delimiter is
    // ignored.
    return std::pair{line[i], line.substr(i + 1, end - i - 1)};
}

// Accepts "Qt..." and a Q followed by a capital, so QString and QtCore/QObject match while
// "Queue.h" does not.
bool isQtHeader(std::string_view name) {
    return name.size() >= 2 && name[0] == 'Q' && (name[1] == 't' || (name[1] >= 'A' && name[1] <= 'Z'));
}

// The name lq_write_module_graph gives a folder left out of the configuration.
constexpr std::string_view kLeftOut = "-";

// Works on the text of the path only: "a/../b" becomes "b" without touching the disk, and
// separators become "/", which the folder table expects.
std::string generic(const fs::path& path) { return path.lexically_normal().generic_string(); }

// A file without a folder gives an empty string, which matches no row of the folder table.
std::string folderOf(const std::string& relativeFile) {
    const auto slash = relativeFile.rfind('/');
    return slash == std::string::npos ? std::string() : relativeFile.substr(0, slash);
}

} // namespace

// Keeps the longest row that covers the folder, so rows can stand in any order.
// App/Shared/Configuration/X matches App, App/Shared and App/Shared/Configuration; the last is
// longest and makes it app, not views. An empty result means no row covers the folder.
std::optional<Layer> layerOf(std::string_view folder) {
    std::optional<Layer> layer;
    std::size_t longest = 0;
    for (const auto& [prefix, rowLayer] : kLayerOfFolder) {
        if (isUnder(folder, prefix) && prefix.size() >= longest) {
            longest = prefix.size();
            layer = rowLayer;
        }
    }
    return layer;
}

// Direction matters: the mask comes from the including or linking side, and the other side's bit
// is looked up in it.
bool mayUse(Layer from, Layer to) { return (ruleOf(from).mayUse & bit(to)) != 0; }

bool mayUseQt(Layer layer) { return ruleOf(layer).mayUseQt; }

// Walks the scanned top folders, then reads each source file line by line. Files lying directly in
// the root are not looked at. A root that does not exist makes the directory iterator throw.
IncludeScan scanIncludes(const fs::path& root) {
    IncludeScan scan;
    std::vector<fs::path> files;
    for (const auto& top : fs::directory_iterator(root)) {
        if (!isScannedTopFolder(top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top.path()))
            if (entry.is_regular_file() && isSourceFile(entry.path())) files.push_back(entry.path());
    }
    // The order in which a directory is listed is unspecified. Sorting keeps the order of reports
    // the same from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        ++scan.files;
        const std::string file = generic(path.lexically_relative(root));
        const std::string from = folderOf(file);
        const std::optional<Layer> fromLayer = layerOf(from);
        // Without a layer there is no rule to judge the includes by, so the file is reported once
        // and not read, though it still counts as scanned.
        if (!fromLayer) {
            scan.violations.push_back({from, "", file, "folder has no layer: add it to the layer table"});
            continue;
        }
        std::ifstream in(path);
        std::string line;
        // Reads plain lines without evaluating conditions, so an include in an inactive #if branch
        // is checked as well.
        while (std::getline(in, line)) {
            const auto include = includeOf(line);
            if (!include) continue;
            const auto& [delimiter, name] = *include;
            // Angle brackets are checked for Qt only. They form no edge and are not passed on to
            // the link check.
            if (delimiter == '<') {
                if (isQtHeader(name) && !mayUseQt(*fromLayer))
                    scan.violations.push_back({from, name, file,
                                               "Qt header below the views (" + std::string(layerName(*fromLayer)) + ")"});
                continue;
            }
            // Includes are written from the root; one relative to the including file also counts.
            std::string target = generic(fs::path(name));
            // The root is tried first, then the including file's own folder. "Files.h" in
            // Infrastructure/Files/Files.cpp thus becomes Infrastructure/Files/Files.h. A name
            // found in neither place stays as written and is judged by its folder part.
            if (!fs::exists(root / target) && fs::exists(path.parent_path() / name))
                target = generic((path.parent_path() / name).lexically_relative(root));
            const std::string to = folderOf(target);
            if (to == from) continue;
            // Recorded before the rules are applied, so allowed edges are kept too. Tests use them
            // to see that the scan really read the tree.
            scan.edges.emplace(from, to);
            // Keeps the full file names, because two files in one folder pair can belong to
            // different libraries when folders are nested.
            scan.crossFolderIncludes.emplace_back(file, target);
            const std::optional<Layer> toLayer = layerOf(to);
            if (!toLayer) {
                // Gives the header's whole path, as its folder may be empty.
                scan.violations.push_back({from, target, file, "includes a header outside the layered folders"});
            } else if (!mayUse(*fromLayer, *toLayer)) {
                scan.violations.push_back({from, to, file,
                                           std::string(layerName(*fromLayer)) + " includes " +
                                               std::string(layerName(*toLayer)) + " (upward)"});
            }
        }
    }
    return scan;
}

// Reads one library per line from tab-separated fields: name, folder, links, and what it passes
// on, the last two split at ";". A row "Files", "Infrastructure/Files", "CoreAll;Core" gives two
// links and an empty list of passed-on libraries.
std::vector<LinkedLibrary> parseModuleGraph(std::string_view text) {
    // Keeps empty parts, so an empty field does not shift those after it. An empty text gives one
    // empty part.
    const auto split = [](const std::string& line, char separator) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t at = line.find(separator, start);
            parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) return parts;
            start = at + 1;
        }
    };
    // Drops the empty parts that split keeps, so an empty field becomes an empty list and not a
    // library without a name.
    const auto names = [&](const std::string& field) {
        std::vector<std::string> list;
        for (auto& name : split(field, ';'))
            if (!name.empty()) list.push_back(std::move(name));
        return list;
    };
    std::vector<LinkedLibrary> libraries;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields = split(line, '\t');
        // Pads short lines, which makes reading the fourth field valid, and cuts off surplus
        // fields.
        fields.resize(4);
        libraries.push_back(
            {fields[0], fields[1] == "-" ? std::string() : fields[1], names(fields[2]), names(fields[3])});
    }
    return libraries;
}

// Finds the owning library of both ends of each include across folders and reports the pair when
// the includer does not see the header's library. One pair can be reported several times, once for
// each such include.
std::vector<Violation> checkIncludesFollowLinks(const IncludeScan& scan, const std::vector<LinkedLibrary>& libraries) {
    std::map<std::string, const LinkedLibrary*> byName;
    // Holds pointers into the caller's list, which stays unchanged during the call. With two rows
    // of one name, the later one is found.
    for (const auto& library : libraries) byName[library.name] = &library;
    // The library with the longest enclosing folder owns the file, so a nested library takes its
    // files from the outer one. With equal folders the first row wins, because the comparison is
    // strict. A file under no library's folder has no owner.
    const auto ownerOf = [&](const std::string& file) -> const LinkedLibrary* {
        const LinkedLibrary* owner = nullptr;
        for (const auto& library : libraries)
            if (!library.folder.empty() && isUnder(folderOf(file), library.folder) &&
                (owner == nullptr || library.folder.size() > owner->folder.size()))
                owner = &library;
        return owner;
    };
    // What a target sees: its own links, then what each of them passes on, and so on.
    std::map<std::string, std::set<std::string>> seen;
    // Computed once per name and kept in seen; the returned reference stays valid because map
    // entries do not move. In the tests' sound graph, Model links Planner, which passes on Files
    // and Threads; Files passes on Core, and Core passes on Contracts and Engine.
    const auto visibleTo = [&](const LinkedLibrary& target) -> const std::set<std::string>& {
        auto [it, added] = seen.try_emplace(target.name);
        if (!added) return it->second;
        std::vector<std::string> pending = target.links;
        while (!pending.empty()) {
            // Taken out before pop_back destroys the element.
            const std::string name = std::move(pending.back());
            pending.pop_back();
            // A name already in the set is not expanded again, so the loop ends even when links
            // form a circle. A name without a row counts as seen but passes nothing on.
            if (!it->second.insert(name).second || byName.count(name) == 0) continue;
            const auto& more = byName[name]->passesOn;
            pending.insert(pending.end(), more.begin(), more.end());
        }
        return it->second;
    };
    std::vector<Violation> violations;
    for (const auto& [file, header] : scan.crossFolderIncludes) {
        const LinkedLibrary* from = ownerOf(file);
        const LinkedLibrary* to = ownerOf(header);
        // A folder left out of the configuration ("-") builds nothing that could include.
        if (from == nullptr || to == nullptr || from == to || from->name == kLeftOut ||
            visibleTo(*from).count(to->name) != 0)
            continue;
        violations.push_back({from->name, to->name, file, "includes a header of a library it does not link"});
    }
    return violations;
}

// Both names are folders, not libraries. Each library under the first is a start, and each library
// under the second that its links lead to is reported with the chain to it. Links are followed
// whether or not they are passed on.
std::vector<Violation> checkReachesNone(const std::vector<LinkedLibrary>& libraries, std::string_view from,
                                        std::string_view forbidden) {
    std::map<std::string, const LinkedLibrary*> byName;
    for (const auto& library : libraries) byName[library.name] = &library;
    std::vector<Violation> violations;
    for (const auto& start : libraries) {
        // A library without a folder is no start of its own, but the search still passes through
        // it.
        if (start.folder.empty() || !isUnder(start.folder, from)) continue;
        // Breadth first, so the chain reported is a shortest one.
        std::map<std::string, std::string> cameFrom{{start.name, ""}};
        std::vector<std::string> queue{start.name};
        // Counts by index because the queue grows inside the loop, which could invalidate
        // iterators.
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const auto found = byName.find(queue[i]);
            // A linked name without a row is a dead end: nothing is known about its links.
            if (found == byName.end()) continue;
            for (const auto& link : found->second->links) {
                // The map also serves as the set of visited names. The start is in it from the
                // beginning, so a circle back to it ends there.
                if (!cameFrom.emplace(link, queue[i]).second) continue;
                queue.push_back(link);
                const auto linked = byName.find(link);
                // The link is already queued at this point, so the search goes on beyond a
                // forbidden library and finds further ones behind it.
                if (linked == byName.end() || linked->second->folder.empty() ||
                    !isUnder(linked->second->folder, forbidden))
                    continue;
                std::string chain = link;
                // Walks back to the start, whose predecessor is the empty string. From Engine,
                // reached through Core, the chain grows to "Core -> Engine", then "Files -> Core
                // -> Engine", then "Start -> Files -> Core -> Engine".
                for (std::string at = queue[i]; !at.empty(); at = cameFrom[at]) chain = at + " -> " + chain;
                violations.push_back({start.name, link, "", "reaches " + std::string(forbidden) + " (" + chain + ")"});
            }
        }
    }
    return violations;
}

// First collects the links and reports those that go upward, then searches the collected links for
// cycles.
std::vector<Violation> checkLinks(const std::vector<LinkedLibrary>& libraries,
                                  const std::set<std::pair<std::string, std::string>>& ignored) {
    std::vector<Violation> violations;
    std::map<std::string, const LinkedLibrary*> byName;
    for (const auto& library : libraries) byName[library.name] = &library;
    std::map<std::string, std::vector<std::string>> edges;
    for (const auto& library : libraries) {
        for (const auto& link : library.links) {
            // A link skipped here counts neither for the layers nor for cycles. That is how
            // ignoring one link can break a cycle.
            if (ignored.count({library.name, link}) != 0 || byName.count(link) == 0) continue;
            edges[library.name].push_back(link);
            const auto fromLayer = layerOf(library.folder);
            const auto toLayer = layerOf(byName[link]->folder);
            // Layers are compared only when both libraries have a folder and a layer. The link was
            // stored before this test, so cycles through libraries without a folder are still
            // found.
            if (!library.folder.empty() && !byName[link]->folder.empty() && fromLayer && toLayer &&
                !mayUse(*fromLayer, *toLayer))
                violations.push_back({library.name, link, "",
                                      std::string(layerName(*fromLayer)) + " links " +
                                          std::string(layerName(*toLayer)) + " (upward)"});
        }
    }

    // Cycles: the strongly connected components with more than one library, or a library that
    // links itself (Tarjan).
    std::map<std::string, int> index, low;
    // Mirrors the stack's contents for quick lookup; the two must change together.
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    int next = 0;
    // index is the order of discovery, and low the smallest index known to be reachable within the
    // open part of the search. For Core and CoreAll linking each other, Core gets 0 and CoreAll 1;
    // CoreAll finds Core on the stack and lowers its low to 0, so it stays until Core closes the
    // group. The std::function lets the lambda call itself.
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        // The recursive call may add entries to the map, which leaves references to existing
        // entries valid.
        for (const auto& w : edges[v]) {
            if (index.count(w) == 0) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack.count(w) != 0) {
                // Only libraries still on the stack count. One already taken off belongs to a
                // finished group, and using its index would join groups that form no cycle.
                low[v] = std::min(low[v], index[w]);
            }
        }
        // A lower value means that an earlier library heads this group, so this one stays on the
        // stack for it.
        if (low[v] != index[v]) return;
        std::vector<std::string> component;
        for (;;) {
            // Copied, because the next line destroys the element on the stack.
            const std::string w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            component.push_back(w);
            if (w == v) break;
        }
        const auto& out = edges[v];
        // A group of one is the normal case and no cycle, unless the library lists itself among
        // its links.
        if (component.size() > 1 || std::find(out.begin(), out.end(), v) != out.end()) {
            // Sorted so that the message does not depend on where the search entered the cycle.
            std::sort(component.begin(), component.end());
            std::string members;
            for (const auto& m : component) members += (members.empty() ? "" : " <-> ") + m;
            // The joined names go into the first field, with the other two left empty, so describe
            // prints "link cycle: Files2 <-> Grants" without an arrow.
            violations.push_back({members, "", "", "link cycle"});
        }
    };
    for (const auto& library : libraries)
        if (index.count(library.name) == 0) visit(library.name);
    return violations;
}

// Leaves out the parts that are empty. An upward link reads "infrastructure links features
// (upward): Identity -> Attributes"; an include violation also ends with its file in brackets.
std::string describe(const Violation& violation) {
    std::string text = violation.what + ": " + violation.from;
    if (!violation.to.empty()) text += " -> " + violation.to;
    if (!violation.where.empty()) text += " (" + violation.where + ")";
    return text;
}

} // namespace LQBatchRename::Layering
