/*
 * Runs one call of the file-manager helper and turns its outcome into an exit code. The first
 * argument picks the work: change the integration, probe whether the menu is shown, print the
 * menu, or run a command. For the last two, paths from the arguments and, on request, standard
 * input are collected, checked and made absolute, then wrapped as a fixed selection for a
 * principal built by the services. The checks come before the principal is made, so a refused call
 * hands nothing over. Messages go to the error stream, which leaves the output stream to the
 * menu's JSON lines.
 */
#include "FileManagerIntegration/MenuHelper/FinderHelperCommandLine.h"

#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace LQBatchRenameFinderSync {

namespace {

// Printed through data() with a plain %s, so it must stay a view of a whole NUL-ended literal.
constexpr std::string_view kProgram = "lqbatchrename-finder";

// The precision bounds the print because a string_view need not end in NUL.
void say(std::FILE* errors, std::string_view message) {
    std::fprintf(errors, "%s: %.*s\n", kProgram.data(), static_cast<int>(message.size()), message.data());
}

// Returns the exit code so that a caller can print the text and leave in one statement.
int usage(std::FILE* errors) {
    say(errors, "usage: lqbatchrename-finder menu|run COMMAND [--null-stdin] [--] PATH... | visible | "
                "--install-integration | --remove-integration | --sync-integration");
    return kFinderHelperExitUsage;
}

// The selection of a file manager: arguments after the options, then NUL-ended paths on standard input.
class CommandLineSelection final : public FinderSyncControlling {
public:
    explicit CommandLineSelection(std::vector<std::string> urls) : m_urls(std::move(urls)) {}
    // Does nothing: the selection is fixed for the length of one call, so there is no folder to
    // follow.
    void setMonitoredFolders(const std::vector<std::string>&) override {}
    std::vector<std::string> selectedItemURLs() override { return m_urls; }

private:
    std::vector<std::string> m_urls;
};

enum class ReadOutcome { ok, tooLarge, failed };

// Appends to `paths`, keeping what the arguments already put there. The bytes "a", NUL, "b" give
// two paths, with or without a NUL at the end. Two NULs in a row give an empty path, which
// runFinderHelper refuses.
ReadOutcome readNullSeparated(std::FILE* input, std::vector<std::string>& paths) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, input);
        bytes.append(buffer, count);
        // Checked after each chunk, so the text held exceeds the limit by at most one buffer
        // before reading stops.
        if (bytes.size() > kFinderHelperMaximumStandardInputBytes) return ReadOutcome::tooLarge;
        // fread returns a short count only at the end of input or on an error; ferror below tells
        // the two apart.
        if (count < sizeof buffer) break;
    }
    if (std::ferror(input)) return ReadOutcome::failed;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        // A last path without its NUL is taken as complete.
        if (end == std::string::npos) end = bytes.size();
        paths.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return ReadOutcome::ok;
}

// A command's raw value or one of its menu titles.
bool isKnownCommand(const std::string& command) {
    using LQBatchRename::LQBatchRenameFinderMenuCommand;
    if (BatchRenameCore::fromRawValue<LQBatchRenameFinderMenuCommand>(command)) return true;
    for (const LQBatchRenameFinderMenuCommand known : BatchRenameCore::allCases<LQBatchRenameFinderMenuCommand>()) {
        // Both variants are tried because the text is judged before anyone has asked whether the
        // selection holds a folder; fileAttributes has a different title for each answer.
        if (LQBatchRename::menuTitle(known, false) == command || LQBatchRename::menuTitle(known, true) == command) return true;
    }
    return false;
}

std::string menuLine(const BatchRenameCore::JSONObject& object) {
    return BatchRenameCore::encodeCanonicalJSON(BatchRenameCore::JSONValue(object)) + "\n";
}

} // namespace

std::optional<std::string> fileURIPath(std::string_view uri) {
    static constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        // The cast is needed: tolower is undefined for a negative char, which a non-ASCII byte can
        // be.
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
    }
    uri.remove_prefix(scheme.size());
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string path;
    for (std::size_t i = slash; i < uri.size(); ++i) {
        // A bare "?" or "#" would begin a query or fragment. A file name holding one must spell it
        // %3F or %23, which is decoded below.
        if (uri[i] == '?' || uri[i] == '#') return std::nullopt;
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        // Both digits must lie inside the text: in "/a%2" the escape starts at 2, and 2 + 2
        // reaches the size 4, so it is refused.
        if (i + 2 >= uri.size() || hexValue(uri[i + 1]) < 0 || hexValue(uri[i + 2]) < 0) return std::nullopt;
        // For example %E6 is 14 * 16 + 6 = 230, one byte of a UTF-8 sequence; the following
        // escapes add the rest.
        const char byte = static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
        // A POSIX path cannot hold NUL, and C calls would cut the name short at it.
        if (byte == '\0') return std::nullopt;
        path += byte;
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return path;
}

// Keeps the order and number of the paths. With the working folder "/home/u", "b" becomes
// "/home/u/b", or "/home/u/b/" when isFolder says so. "." and ".." are left as they stand. No path
// may be empty, since front() is read unchecked.
std::vector<std::string> selectionURLs(const std::vector<std::string>& paths, const std::string& workingFolder,
                                       const std::function<bool(const std::string&)>& isFolder) {
    std::vector<std::string> urls;
    urls.reserve(paths.size());
    for (const std::string& path : paths) {
        std::string url = path.front() == '/' ? path
                          : workingFolder.ends_with('/') ? workingFolder + path
                                                         : workingFolder + "/" + path;
        // The trailing slash marks a folder. A path that already has one is not asked about.
        if (!url.ends_with('/') && isFolder(url)) url += '/';
        urls.push_back(std::move(url));
    }
    return urls;
}

int runFinderHelper(const std::vector<std::string>& arguments, std::FILE* input, std::FILE* output, std::FILE* errors,
                    const FinderHelperCommandLineServices& services) {
    if (arguments.empty()) return usage(errors);
    const std::string& verb = arguments[0];

    if (verb == "--install-integration" || verb == "--remove-integration" || verb == "--sync-integration") {
        if (arguments.size() != 1) return usage(errors);
        try {
            FinderIntegrationInstaller installer = services.makeInstaller();
            // The inner try keeps the installer in scope, so that all the failures it collected
            // can be listed, one message per path. The outer handlers cover makeInstaller, which
            // leaves no installer to ask when it throws.
            try {
                if (verb == "--install-integration") installer.install();
                else if (verb == "--remove-integration") installer.remove();
                else installer.sync();
            } catch (const FinderIntegrationError&) {
                for (const FinderIntegrationError& failure : installer.failures()) {
                    say(errors, "cannot update " + failure.path + ": " + describe(failure));
                }
                return kFinderHelperExitFailure;
            }
        } catch (const FinderIntegrationError& error) {
            say(errors, "cannot update the file-manager integration at " + error.path + ": " + describe(error));
            return kFinderHelperExitFailure;
        } catch (const std::exception& error) {
            say(errors, std::string("cannot update the file-manager integration (") + error.what() + ")");
            return kFinderHelperExitFailure;
        }
        return kFinderHelperExitSuccess;
    }

    if (verb == "visible") {
        if (arguments.size() != 1) return usage(errors);
        // The probe asks the flag the way the menu does: a menu for any one item exists exactly
        // while the flag says it is shown.
        CommandLineSelection oneItem({"/"});
        LQBatchRenameFinderSync probe = services.makePrincipal(oneItem);
        return probe.menu(FinderMenuKind::contextualMenuForItems) ? kFinderHelperExitSuccess : kFinderHelperExitHidden;
    }

    if (verb != "menu" && verb != "run") return usage(errors);
    std::size_t next = 1;
    std::string command;
    if (verb == "run") {
        if (arguments.size() < 2) return usage(errors);
        // Taken as it stands, even when it looks like an option; options and paths begin after it.
        command = arguments[1];
        next = 2;
    }
    bool fromStandardInput = false;
    bool argumentsAreURIs = false;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (; next < arguments.size(); ++next) {
        const std::string& argument = arguments[next];
        if (!optionsEnded && argument == "--") optionsEnded = true;
        else if (!optionsEnded && argument == "--null-stdin") fromStandardInput = true;
        else if (!optionsEnded && argument == "--uris") argumentsAreURIs = true;
        else if (!optionsEnded && argument.starts_with("--")) return usage(errors);
        else if (!argumentsAreURIs) paths.push_back(argument);
        else if (auto path = fileURIPath(argument)) paths.push_back(std::move(*path));
        else {
            say(errors, "an item is not a local file URI; nothing was handed over");
            return kFinderHelperExitUsage;
        }
    }
    // Read after the whole argument loop, so a bad argument ends the call without consuming input,
    // and paths from the arguments come first.
    if (fromStandardInput) {
        switch (readNullSeparated(input, paths)) {
        case ReadOutcome::ok: break;
        case ReadOutcome::tooLarge: say(errors, "the paths on standard input are too large"); return kFinderHelperExitUsage;
        case ReadOutcome::failed: say(errors, "cannot read the paths on standard input"); return kFinderHelperExitUsage;
        }
    }
    // selectionURLs depends on this check, as it reads the first character of every path.
    for (const std::string& path : paths) {
        if (path.empty()) {
            say(errors, "an empty path was given");
            return kFinderHelperExitUsage;
        }
    }
    // A name that is not UTF-8 cannot travel in a hand-over or a URL: a command leaves such items
    // out and hands over the rest, and the application tells the user how many were left out.
    std::size_t refusedNonUTF8 = 0;
    if (verb == "run") {
        const auto notUTF8 = [](const std::string& path) { return !BatchRenameCore::UnicodeText::isValidUTF8(path); };
        // Counted before the erase, which loses the number. Of three paths with one bad name, two
        // remain and the count is 1. If none remain, the command still goes on with an empty
        // selection and the count.
        refusedNonUTF8 = static_cast<std::size_t>(std::count_if(paths.begin(), paths.end(), notUTF8));
        std::erase_if(paths, notUTF8);
        if (refusedNonUTF8 > 0) {
            say(errors, std::to_string(refusedNonUTF8) + " item(s) left out: their names are not valid UTF-8");
        }
    } else {
        for (const std::string& path : paths) {
            if (!BatchRenameCore::UnicodeText::isValidUTF8(path)) {
                say(errors, "a path is not valid UTF-8; no menu is offered");
                return kFinderHelperExitUsage;
            }
        }
    }
    // Comes before the unknown-command message, which repeats the text. For "menu" the command is
    // empty and passes.
    if (!BatchRenameCore::UnicodeText::isValidUTF8(command)) {
        say(errors, "the command is not valid UTF-8");
        return kFinderHelperExitUsage;
    }

    if (verb == "run" && !isKnownCommand(command)) {
        say(errors, "unknown command: " + command);
        return usage(errors);
    }

    // Declared before the principal that is built on it, so it is destroyed after it.
    CommandLineSelection selection(selectionURLs(paths, services.workingFolder, services.isFolder));
    LQBatchRenameFinderSync principal = services.makePrincipal(selection);
    // Set before the principal is asked for anything, so that the count is in place when the
    // command is performed.
    principal.setRefusedNonUTF8Count(refusedNonUTF8);
    // Asked for under both verbs; "run" ignores the answer and goes on to the command.
    const auto menu = principal.menu(FinderMenuKind::contextualMenuForItems);
    if (verb == "menu") {
        // No menu is a normal answer, not an error: the caller sees empty output and success.
        if (!menu || menu->items.empty()) return kFinderHelperExitSuccess;
        // The first top-level item is the one printed: its title and optional icon make the first
        // line, and each entry of its submenu makes one more.
        const FinderMenuItem& root = menu->items.front();
        BatchRenameCore::JSONObject head{{"menu", BatchRenameCore::JSONValue(root.title)}};
        if (root.icon) head.emplace("icon", BatchRenameCore::JSONValue(*root.icon));
        std::string text = menuLine(head);
        for (const FinderMenuItem& item : root.submenu) {
            text += menuLine({{"command", BatchRenameCore::JSONValue(item.representedObject.value_or(""))},
                              {"title", BatchRenameCore::JSONValue(item.title)}});
        }
        std::fwrite(text.data(), 1, text.size(), output);
        return std::fflush(output) == 0 ? kFinderHelperExitSuccess : kFinderHelperExitFailure;
    }

    // A chosen item: its represented object is the text given; a title names it when that is no raw value.
    principal.performFinderCommand(
        FinderMenuItem{.title = command, .hasAction = true, .representedObject = command, .icon = std::nullopt, .submenu = {}});
    // Tells that the call was accepted and performFinderCommand returned; the outcome of the
    // command itself is not part of the exit code.
    return kFinderHelperExitSuccess;
}

} // namespace LQBatchRenameFinderSync
