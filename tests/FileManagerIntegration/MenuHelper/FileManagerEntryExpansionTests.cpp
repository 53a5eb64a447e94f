// The menu entries the installer writes, expanded the way each file manager expands them and run:
// the real helper must receive every selected path intact, whatever characters the names hold and
// wherever the helper itself is installed.
//
//   Dolphin  KDE's own launcher code (KIO's DesktopExecParser, through the kio-exec-line program
//            built from tests/fixtures/FileManagerIntegration/KIOExecLine): nothing expanded
//            inside double quotes, %F one argument per file.
//   Nemo     its tokens (%U %F %P %f %p %D %d %N %n %e) replaced in the line, %% a percent sign;
//            at the first "%" that starts neither, expanding stops and the rest is kept as it is.
//            Each path or URI raw, or inside the quote of the action's Quote= key; the line then
//            split like a shell does (no expansion).
//   Thunar   %f %F %u %U %d %D %n %N each shell-quoted, %% a percent sign, any other "%" pair
//            dropped; the line run by /bin/sh -c.
// The real file managers run the same entries in RealFileManagerTests.cpp.

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>

namespace LQBatchRename::FinderHelperTesting {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONValue;
namespace URL = LQBatchRename::LQBatchRenameFinderCommandURL;

// The Exec= (or other) value of `key` in the group `group` of a key file, as written.
std::string keyFileValue(const std::string& text, const std::string& group, const std::string& key) {
    const std::size_t start = text.find("[" + group + "]\n");
    if (start == std::string::npos) return {};
    const std::size_t end = text.find("\n[", start + 1);
    const std::string body = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t at = body.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 2;
    return body.substr(from, body.find('\n', from) - from);
}

// What a key-file reader makes of a string value.
std::string unescapeKeyFile(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += value[i];
        }
    }
    return out;
}

// A local path as a file URI: everything but unreserved characters and those a path may hold
// escaped (upper-case hex).
std::string fileURI(const std::string& path) {
    static const std::string allowed = "-._~!$&'()*+,;=:@/";
    std::string out = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
        else if (allowed.find(static_cast<char>(c)) != std::string::npos) out += static_cast<char>(c);
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A command line split like a POSIX shell splits it, without any expansion; a word starting with
// '#' begins a comment.
std::vector<std::string> shellSplit(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) return {"<unterminated single quote>"};
            word += line.substr(i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) return {"<unterminated double quote>"};
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size() && std::string("$`\"\\\n").find(line[i + 1]) != std::string::npos) {
                    if (line[++i] != '\n') word += line[i];
                } else {
                    word += line[i];
                }
            }
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            if (line[++i] != '\n') word += line[i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// What KDE's launcher runs for the action `actionID` of `desktopFile` ("" for the file's own Exec
// line) and `urls`: the program and its arguments, as KIO's own code builds them.
std::vector<std::string> kdeCommandLine(const std::string& desktopFile, const std::string& actionID,
                                        const std::vector<std::string>& urls, const std::string& scratch) {
#ifdef LQ_KIO_EXEC_LINE
    std::vector<std::string> argv{LQ_KIO_EXEC_LINE, desktopFile, actionID};
    argv.insert(argv.end(), urls.begin(), urls.end());
    const ProcessResult result =
        runProcess(argv, {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"XDG_RUNTIME_DIR", scratch}}, "", scratch);
    if (result.exitStatus != 0) return {"<KIO built no command line: " + result.errors + ">"};
    return splitNul(result.output);
#else
    (void)desktopFile, (void)actionID, (void)urls, (void)scratch;
    return {};
#endif
}

bool haveKIO() {
#ifdef LQ_KIO_EXEC_LINE
    return ::access(LQ_KIO_EXEC_LINE, X_OK) == 0;
#else
    return false;
#endif
}

// Nemo, with the quote of its Quote= key ("" without one).
std::vector<std::string> expandNemoAction(const std::string& exec, const std::string& quote,
                                          const std::vector<std::string>& paths) {
    const std::string line = unescapeKeyFile(exec);
    std::string expanded;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%') {
            expanded += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '%') {
            expanded += line[++i];
            continue;
        }
        if (i + 1 == line.size() || std::string("UFPfpDdNne").find(line[i + 1]) == std::string::npos) {
            expanded += line.substr(i); // no code: the rest of the line goes in unexpanded
            break;
        }
        const char token = line[++i];
        if (token != 'U' && token != 'F') {
            expanded += "<token %" + std::string(1, token) + ">";
            continue;
        }
        for (std::size_t p = 0; p < paths.size(); ++p) {
            if (p > 0) expanded += ' ';
            expanded += quote + (token == 'U' ? fileURI(paths[p]) : paths[p]) + quote;
        }
    }
    return shellSplit(expanded);
}

// Thunar: the command line it hands to /bin/sh -c.
std::string expandThunarCommand(const std::string& command, const std::vector<std::string>& paths) {
    std::string line;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] != '%' || i + 1 == command.size()) {
            line += command[i];
            continue;
        }
        const char token = command[++i];
        switch (token) {
        case 'f': case 'u': case 'd': case 'n': line += "'<single item token>'"; break;
        case 'F': case 'U':
            for (std::size_t p = 0; p < paths.size(); ++p) {
                if (p > 0) line += ' ';
                line += shellQuote(token == 'F' ? paths[p] : fileURI(paths[p]));
            }
            break;
        case 'D': case 'N': line += "'<folder or name token>'"; break;
        case '%': line += '%'; break;
        default: break; // a pair Thunar does not know is dropped
        }
    }
    return line;
}

std::string xmlUnescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(';', i);
        const std::string entity = text.substr(i + 1, end - i - 1);
        out += entity == "amp" ? "&" : entity == "lt" ? "<" : entity == "gt" ? ">" : entity == "quot" ? "\"" : "'";
        i = end;
    }
    return out;
}

struct EntryRun {
    UserTree tree;
    // The helper installed where its own path holds a space, a quote and what reads as a field code.
    InstalledHelper installed{tree.folder / "我的 it's 100%F %U apps"};
    std::string items = tree.folder / "items";
    Infrastructure::Testing::InMemoryKeyValueStore flag;
    Infrastructure::BundleInformation bundle{"com.qm.lqbatchrename.findersync", installed.helper, {}, "",
                                             Infrastructure::LinuxFileSystemCalls::shared()};
    LQBatchRenameFinderSync::FinderIntegrationInstaller installer{
        [this](std::string_view name) { return tree.lookup(name); }, Infrastructure::LinuxFileSystemCalls::shared(),
        bundle, installed.helper, &flag};
    std::size_t launched = 0;

    EntryRun() {
        ::mkdir(items.c_str(), 0755);
        flag.setValue("finder-menu-hidden", JSONValue(false));
        installer.install();
    }

    // Runs `argv` and answers the paths the hand-over of the launch it caused holds.
    std::string handedOver(const std::vector<std::string>& argv) {
        const ProcessResult result = runProcess(argv, tree.environment(), "", tree.scratch);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        const auto launches = installed.waitForLaunches(++launched);
        if (launches.size() != launched) return "<no launch>";
        std::optional<BatchRenameCore::UUID> requestID;
        for (const auto& launch : launches) {
            const auto id = launch.empty() ? std::nullopt : URL::requestID(launch[0]);
            if (id && !seen.contains(id->uuidString())) requestID = id;
        }
        if (!requestID) return "<no request>";
        seen.insert(requestID->uuidString());
        const std::string file = tree.handoffFolder() + "/" + requestID->uuidString() + ".json";
        return BatchRenameCore::encodeCanonicalJSON(BatchRenameCore::parseJSON(readAll(file)).asObject().at("itemPaths"));
    }
    std::set<std::string> seen;
};

// Names that break a line split or run by a shell, each an existing file.
std::vector<std::string> hostileItems(const std::string& items) {
    std::vector<std::string> paths;
    for (const char* name : {"with space.txt", "tab\there.txt", "new\nline.txt", "back\\slash.txt", "dollar$HOME.txt",
                             "percent%F%U%%.txt", "it's.txt", "say \"hi\".txt", "-leading dash.txt", "#hash.txt",
                             "semi;&amp.txt", "中文 名称.txt"}) {
        paths.push_back(items + "/" + name);
        std::ofstream(paths.back()) << "x";
    }
    return paths;
}

std::string asJSON(const std::vector<std::string>& paths) {
    JSONArray out;
    for (const std::string& path : paths) out.emplace_back(path);
    return BatchRenameCore::encodeCanonicalJSON(JSONValue(out));
}

TEST(FileManagerEntryExpansion, EveryStaticMenuHandsTheExactSelectionToTheHelper) {
    LQ_REQUIRE(haveKIO(), "KDE's KIO (libkf5kio-dev) is needed to expand Dolphin's entries (tools/install-deps.sh installs it)");
    EntryRun r;
    const auto paths = hostileItems(r.items);
    const std::string actionID = "lqbatchrename-finder-fileRename";

    // Dolphin: the service menu offered for any item, run by KDE's launcher with the files' URLs.
    std::vector<std::string> urls;
    for (const std::string& path : paths) urls.push_back(fileURI(path));
    const std::vector<std::string> dolphin =
        kdeCommandLine(r.installer.dolphinServiceMenuPaths()[0], actionID, urls, r.tree.scratch);
    ASSERT_FALSE(dolphin.empty());
    EXPECT_EQ(dolphin.front(), r.installed.helper);
    EXPECT_EQ(r.handedOver(dolphin), asJSON(paths)) << "Dolphin: " << readAll(r.installer.dolphinServiceMenuPaths()[0]);

    // Nemo: the action's own Quote= key decides how each item goes in.
    const std::string nemo = readAll(r.installer.nemoActionPaths()[0]);
    const std::string quoteKey = keyFileValue(nemo, "Nemo Action", "Quote");
    const std::string quote = quoteKey == "double" ? "\"" : quoteKey == "single" ? "'" : quoteKey == "backtick" ? "`" : "";
    const std::string nemoExec = keyFileValue(nemo, "Nemo Action", "Exec");
    ASSERT_FALSE(nemoExec.empty()) << nemo;
    EXPECT_EQ(r.handedOver(expandNemoAction(nemoExec, quote, paths)), asJSON(paths)) << "Nemo: " << nemoExec;

    // Thunar: our action in uca.xml, run through the shell.
    const std::string uca = readAll(r.installer.thunarActionsPath());
    const std::size_t ours = uca.find("<unique-id>" + actionID + "</unique-id>");
    ASSERT_NE(ours, std::string::npos) << uca;
    const std::size_t open = uca.find("<command>", ours) + 9;
    const std::string command = xmlUnescape(uca.substr(open, uca.find("</command>", open) - open));
    EXPECT_EQ(r.handedOver({"/bin/sh", "-c", expandThunarCommand(command, paths)}), asJSON(paths)) << "Thunar: " << command;
}

// The URL-scheme handler is run by whichever launcher opens the command URL: GLib's (GNOME and
// most desktops) and KDE's must both start the application beside the helper with the URL intact.
TEST(FileManagerEntryExpansion, TheURLHandlerStartsTheApplicationWithTheURLInGLibAndKDE) {
    LQ_REQUIRE(haveKIO(), "KDE's KIO (libkf5kio-dev) is needed (tools/install-deps.sh installs it)");
    LQ_REQUIRE(TestSupport::systemPythonHas("gi"), "the system Python's GObject bindings (python3-gi) are needed");
    EntryRun r;
    const std::string desktop = r.installer.applicationDesktopPath();
    const std::string url = "lqbatchrename://run?command=fileRename&path=%2Fa%25F";

    const std::vector<std::string> kde = kdeCommandLine(desktop, "", {url}, r.tree.scratch);
    const ProcessResult kdeRun = runProcess(kde, r.tree.environment(), "", r.tree.scratch);
    EXPECT_EQ(kdeRun.exitStatus, 0) << kdeRun.errors << readAll(desktop);
    auto launches = r.installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u) << readAll(desktop);
    EXPECT_EQ(launches[0], std::vector<std::string>{url}) << "KDE: " << readAll(desktop);

    const ProcessResult glibRun = runProcess(
        {TestSupport::systemPython(), "-c",
         "import sys\nfrom gi.repository import Gio\n"
         "sys.exit(0 if Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch_uris([sys.argv[2]], None) else 1)",
         desktop, url},
        r.tree.environment(), "", r.tree.scratch);
    EXPECT_EQ(glibRun.exitStatus, 0) << glibRun.errors;
    launches = r.installed.waitForLaunches(2);
    ASSERT_EQ(launches.size(), 2u) << "GLib: " << readAll(desktop);
    EXPECT_EQ(launches[0], std::vector<std::string>{url});
    EXPECT_EQ(launches[1], std::vector<std::string>{url}) << "GLib: " << readAll(desktop);
}

} // namespace
} // namespace LQBatchRename::FinderHelperTesting
