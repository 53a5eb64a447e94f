#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads the include edges between the source folders of a tree and the link edges between its
// libraries, and reports each one that runs against the layers.

namespace LQBatchRename::Layering {

enum class Layer { core, infrastructure, features, app, views };

// The layer of a source folder given relative to the tree's root ("App/Operation"), or nothing
// when no row of the layer table covers it.
std::optional<Layer> layerOf(std::string_view folder);
// Whether code of `from` may include headers of (and link) `to`.
bool mayUse(Layer from, Layer to);
// Whether code of `layer` may include Qt headers.
bool mayUseQt(Layer layer);

struct Violation {
    std::string from; // the including folder, or the linking library
    std::string to;   // the included folder or header, or the linked library
    std::string where; // the including file, relative to the root; empty for link edges
    std::string what;  // what is wrong, for people
    friend bool operator==(const Violation&, const Violation&) = default;
};

struct IncludeScan {
    std::size_t files = 0;
    // Every edge between two different folders, by folder, relative to the root.
    std::set<std::pair<std::string, std::string>> edges;
    // Every include of a project header in another folder: the including file and the header,
    // relative to the root.
    std::vector<std::pair<std::string, std::string>> crossFolderIncludes;
    std::vector<Violation> violations;
};

// Scans every .h/.cpp file under the tree's source folders: each top-level folder except tests/,
// bench/, tools/, cmake/, packaging/, hidden folders and build trees.
IncludeScan scanIncludes(const std::filesystem::path& root);

struct LinkedLibrary {
    std::string name;
    std::string folder; // relative to the root; empty for a library that claims no folder
    std::vector<std::string> links;
    // The links whose headers its users see too (PUBLIC and INTERFACE, not PRIVATE).
    std::vector<std::string> passesOn;
};

// The libraries and programs written by lq_write_module_graph:
// "name<TAB>folder-or-dash<TAB>link;link;...<TAB>passed-on;passed-on;...", and "-<TAB>folder" for a
// folder left out of the configuration.
std::vector<LinkedLibrary> parseModuleGraph(std::string_view text);

// An upward link (both ends in a layered folder) and every cycle among the libraries, less the
// `ignored` edges (library name pairs).
std::vector<Violation> checkLinks(const std::vector<LinkedLibrary>& libraries,
                                  const std::set<std::pair<std::string, std::string>>& ignored = {});

// Each library under the folder `from` that reaches a library under the folder `forbidden` through
// its links and theirs (PRIVATE ones too: they reach the program's link line). One violation per
// pair; `what` names the chain of links that gets there.
std::vector<Violation> checkReachesNone(const std::vector<LinkedLibrary>& libraries, std::string_view from,
                                        std::string_view forbidden);

// Each include of a header that another library or program builds (the one claiming the nearest
// folder above it) by a file of a target that does not see that library: neither links it nor
// reaches it through what its links pass on, as CMake hands out headers. A folder the graph names
// "-" is left out of the configuration: its files are no one's, and a header there is seen by none.
std::vector<Violation> checkIncludesFollowLinks(const IncludeScan& scan, const std::vector<LinkedLibrary>& libraries);

std::string describe(const Violation& violation);

} // namespace LQBatchRename::Layering
