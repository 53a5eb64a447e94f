/*
 * Puts the rename menu into the file managers of one user by writing, editing and removing files
 * under the XDG data and config folders. Installing and removing each run as a list of steps whose
 * failures are collected, so one bad file does not stop the rest, and the first failure is thrown
 * at the end. Pure text functions quote command lines and edit the two files shared with the user,
 * uca.xml and mimeapps.list, while the installer's methods do the reading and writing. Files go in
 * through one writer that skips unchanged content and records the folders it had to make. Removal
 * reads that record last, once the files are gone, to take empty folders away again.
 */
#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "FileManagerIntegration/MenuHelper/FinderIntegrationTemplates.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/DurableFileWrite.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/UUID.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace LQBatchRenameFinderSync {

using LQBatchRename::LQBatchRenameFinderMenuCommand;
using LQBatchRename::Infrastructure::BoundedFileRead;
using LQBatchRename::Infrastructure::FileSystemCalling;
using LQBatchRename::Infrastructure::ScopedDescriptor;
using LQBatchRename::Infrastructure::readSmallRegularFile;
namespace Contracts = LQBatchRename;

namespace {

constexpr std::array kFinderIntegrationErrorNames{
    BatchRenameCore::CaseText{FinderIntegrationError::Case::homeUnavailable, "homeUnavailable"},
    BatchRenameCore::CaseText{FinderIntegrationError::Case::readFailed, "readFailed"},
    BatchRenameCore::CaseText{FinderIntegrationError::Case::writeFailed, "writeFailed"},
    BatchRenameCore::CaseText{FinderIntegrationError::Case::removeFailed, "removeFailed"},
    BatchRenameCore::CaseText{FinderIntegrationError::Case::unrecognizedFile, "unrecognizedFile"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kFinderIntegrationErrorNames));

} // namespace

const char* FinderIntegrationError::what() const noexcept {
    // The pointer is usable as a C string because the names in the table and the fallback are
    // string literals, which end with a NUL and live as long as the program. A name built at run
    // time would break both.
    return BatchRenameCore::caseText(kFinderIntegrationErrorNames, kind, "writeFailed").data();
}

namespace {

using Values = std::map<std::string, std::string>;

// Replaces each @NAME@ marker in the named template by its value. Nothing is escaped here: the
// caller passes each value already in the form the target format needs, through keyFileValue,
// xmlText or one of the command line quoters.
std::string fill(std::string_view templateName, const Values& values) {
    std::string text(integrationTemplate(templateName));
    for (const auto& [name, value] : values) {
        const std::string marker = "@" + name + "@";
        // The search goes on after the inserted value, not at its start, so a value that contains
        // its own marker is not expanded again and the loop ends.
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

// A value of a .desktop or key file: backslash and line breaks escaped.
std::string keyFileValue(std::string_view text) {
    // Escaping runs once over the input, so a backslash that was added is not escaped a second
    // time within one call. Text that already carries quoting of its own, such as an Exec
    // argument, has that quoting's backslashes doubled here, which the key file reader undoes
    // first.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// Element text: quotes need no escape there.
std::string xmlText(std::string_view text) {
    std::string out;
    // One pass over the characters, so the "&" of an entity just written is not escaped again, as
    // it could be with one replacement after another.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Expects an absolute path: "/a/b" gives "/a", and "/a" gives an empty string, to which a caller
// can still append "/" and a name.
std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Makes `folder` and the folders above it that are missing; answers the ones it made, outermost first.
std::vector<std::string> makeFolders(FileSystemCalling& calls, const std::string& folder) {
    std::vector<std::string> made;
    // Starting at 1 skips the leading slash, so "/a/b/c" is tried as "/a", "/a/b" and "/a/b/c". An
    // empty folder makes nothing.
    std::size_t at = 1;
    while (at <= folder.size()) {
        std::size_t end = folder.find('/', at);
        if (end == std::string::npos) end = folder.size();
        const std::string prefix = folder.substr(0, end);
        // The folder is created without looking first, and EEXIST counts as present. Only folders
        // this call created enter the list, which is what later decides what may be removed.
        if (calls.makeDirectoryAt(AT_FDCWD, prefix.c_str(), 0755) == 0) {
            made.push_back(prefix);
        } else if (errno != EEXIST) {
            throw FinderIntegrationError(FinderIntegrationError::Case::writeFailed, prefix, errno);
        }
        at = end + 1;
    }
    return made;
}

// A missing file answers nothing, which callers tell apart from an empty file. O_NOFOLLOW refuses
// a link as the last part of the path, so a user's file that may be a link goes through
// resolvedUserFile first.
std::optional<std::string> readFile(FileSystemCalling& calls, const std::string& path, std::size_t limit) {
    BoundedFileRead file = readSmallRegularFile(calls, AT_FDCWD, path, limit, O_NOFOLLOW);
    switch (file.status) {
    case BoundedFileRead::Status::complete: return std::move(file.bytes);
    case BoundedFileRead::Status::missing: return std::nullopt;
    case BoundedFileRead::Status::refused:
        throw FinderIntegrationError(FinderIntegrationError::Case::unrecognizedFile, path, file.error);
    case BoundedFileRead::Status::failed: break;
    }
    throw FinderIntegrationError(FinderIntegrationError::Case::readFailed, path, file.error);
}

// Replaces the file at `path` in one step (a temporary file beside it, synced, renamed over it,
// the folder synced); its folder must exist.
void writeFile(FileSystemCalling& calls, const std::string& path, std::string_view bytes, mode_t mode) {
    try {
        LQBatchRename::Infrastructure::writeFileDurably(calls, path, bytes, {.mode = mode});
    } catch (const LQBatchRename::Infrastructure::DurableWriteError& error) {
        // The writer's own exception is turned into this module's type because step() collects
        // only FinderIntegrationError; another type would end the whole run.
        throw FinderIntegrationError(FinderIntegrationError::Case::writeFailed, path, error.error());
    }
}

// The file a user's file at `path` stands for: a symbolic link the user owns (dotfile managers keep
// these files as links) is followed, hop by hop, to what it names, so that the file behind it is
// edited and replaced in place and the link stays. A link someone else owns is refused.
std::string resolvedUserFile(FileSystemCalling& calls, const std::string& path) {
    std::string current = path;
    // The result has to be found within 16 rounds, and the last round must meet something that is
    // not a link, so a chain of up to 15 links resolves. A loop of links ends in ELOOP below.
    for (int hop = 0; hop < 16; ++hop) {
        struct stat status {};
        // A path that cannot be examined is answered as it is, not reported. A link to a file that
        // does not exist yet therefore resolves to that target, and a later write creates the file
        // there and keeps the link.
        if (calls.statAt(AT_FDCWD, current.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        // EPERM is also the mark by which describe() tells this refusal from a file with unusable
        // content.
        if (status.st_uid != ::geteuid()) {
            throw FinderIntegrationError(FinderIntegrationError::Case::unrecognizedFile, path, EPERM);
        }
        char target[4096];
        const ssize_t length = calls.readLinkAt(AT_FDCWD, current.c_str(), target, sizeof target);
        if (length < 0) throw FinderIntegrationError(FinderIntegrationError::Case::readFailed, path, errno);
        // readlink neither ends the text with a NUL nor reports that it cut it. A completely
        // filled buffer may hold only part of the target, so it is refused instead of followed.
        if (static_cast<std::size_t>(length) >= sizeof target) {
            throw FinderIntegrationError(FinderIntegrationError::Case::readFailed, path, ENAMETOOLONG);
        }
        std::string next(target, static_cast<std::size_t>(length));
        // A relative target counts from the folder of the link, not from the working folder: the
        // link "/h/.config/mimeapps.list" to "../dots/mime" becomes "/h/.config/../dots/mime".
        current = next.starts_with('/') ? next : parentOf(current) + "/" + next;
    }
    throw FinderIntegrationError(FinderIntegrationError::Case::readFailed, path, ELOOP);
}

// The permission bits of a user's file we rewrite, kept as they were.
mode_t modeOf(FileSystemCalling& calls, const std::string& path, mode_t fallback) {
    struct stat status {};
    // The fallback serves a file that is about to be created and so has no mode to keep.
    if (calls.statAt(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return fallback;
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits,
    // so the value can go straight to a write.
    return status.st_mode & 07777;
}

void removeFile(FileSystemCalling& calls, const std::string& path) {
    // A file that is already gone counts as removed, so removal can be repeated or run after a
    // partial installation. On a symbolic link, the link itself goes and its target stays.
    if (calls.unlinkAt(AT_FDCWD, path.c_str(), 0) != 0 && errno != ENOENT) {
        throw FinderIntegrationError(FinderIntegrationError::Case::removeFailed, path, errno);
    }
}

std::optional<std::string> absoluteVariable(const FinderIntegrationInstaller::Environment& environment,
                                            std::string_view name) {
    auto value = environment(name);
    // An unset, empty or relative value is treated alike, as no value. The paths built from it
    // would otherwise depend on the folder the program was started in.
    if (value && !value->empty() && value->front() == '/') return value;
    return std::nullopt;
}

// Reached only when the XDG variable for the wanted folder is not usable, so HOME may be missing
// as long as that variable is absolute.
std::string home(const FinderIntegrationInstaller::Environment& environment) {
    if (auto value = absoluteVariable(environment, "HOME")) return *value;
    throw FinderIntegrationError(FinderIntegrationError::Case::homeUnavailable, "HOME", ENOENT);
}

// These words are part of the Dolphin file names. Removal finds the files by building the same
// names again, so changing a word would leave files from an earlier installation behind.
std::string_view scopeSuffix(StaticMenuScope scope) {
    switch (scope) {
    case StaticMenuScope::anyItems: return "items";
    case StaticMenuScope::filesOnly: return "files";
    case StaticMenuScope::foldersOnly: return "folders";
    }
    // Needed for a value outside the listed scopes, where the switch returns nothing.
    return "items";
}

} // namespace

// The one list behind the menus of Dolphin, Nemo and Thunar. An identifier becomes a Nemo file
// name, a Dolphin action id and a Thunar unique id, so it must stay unique and stable: files and
// actions already installed are found again through it.
std::vector<StaticMenuEntry> staticMenuEntries() {
    using enum LQBatchRenameFinderMenuCommand;
    // Builds an identifier from the integration's identifier, "-", the command's raw value and the
    // suffix. The attributes command is listed twice, since its title is asked for separately for
    // files and for folders; the "-folders" suffix keeps the two identifiers apart.
    const auto entry = [](LQBatchRenameFinderMenuCommand command, StaticMenuScope scope, std::string_view suffix) {
        return StaticMenuEntry{
            .command = command,
            .scope = scope,
            .identifier = std::string(FinderIntegrationInstaller::integrationIdentifier) + "-" +
                          std::string(BatchRenameCore::rawValue(command)) + std::string(suffix),
            .title = std::string(Contracts::menuTitle(command, scope == StaticMenuScope::foldersOnly))};
    };
    return {
        entry(fileRename, StaticMenuScope::anyItems, ""),
        entry(folderRename, StaticMenuScope::foldersOnly, ""),
        entry(fileAttributes, StaticMenuScope::filesOnly, ""),
        entry(fileAttributes, StaticMenuScope::foldersOnly, "-folders"),
        entry(folderAttributes, StaticMenuScope::foldersOnly, ""),
        entry(fileExtraction, StaticMenuScope::anyItems, ""),
        entry(folderNameEdit, StaticMenuScope::foldersOnly, ""),
        entry(hideMenu, StaticMenuScope::anyItems, ""),
    };
}

std::string nemoActionName(std::string_view menuTitle, std::string_view title) {
    // Nemo shows its actions without a submenu, each carrying the program's name, and cuts long
    // labels: the command goes first, so that what is shown tells the commands apart. Its labels
    // expand field codes too, so a "%" is doubled.
    std::string out;
    // The title "Set 5%" in the menu "Tools" becomes "Set 5%% - Tools". Key file escaping is not
    // done here; installStaticMenus adds it around the result.
    for (const char c : std::string(title) + " - " + std::string(menuTitle)) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string desktopExecArgument(std::string_view argument) {
    // KDE's launcher expands nothing inside double quotes, "%%" included, and looks the program up
    // by its name as written: a "%" stays as it is.
    std::string quoted = "\"";
    for (const char c : argument) {
        // Inside double quotes of an Exec line these four characters need a backslash.
        // keyFileValue then doubles that backslash: "/opt/a$b" is first quoted with \$ and lands
        // in the file with \\$, and the reader undoes the two layers in reverse order.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return keyFileValue(quoted);
}

std::string desktopExecProgram(std::string_view program) {
    // Without a "%" the plain quoted form is enough, and the program stays the first word of the
    // line.
    if (program.find('%') == std::string_view::npos) return desktopExecArgument(program);
    // GLib expands field codes inside quotes too, KDE only outside them: a "%" goes outside the
    // quotes as "%%", which both read as one "%". KDE looks the program up before expanding, so
    // the program named is env, which runs the one that follows.
    std::string quoted = "env \"";
    for (const char c : program) {
        if (c == '%') {
            // Closes the quotes, writes the doubled sign and opens them again: the path
            // /opt/50%/App gives env "/opt/50"%%"/App", which is joined back into a single
            // argument.
            quoted += "\"%%\"";
            continue;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return keyFileValue(quoted);
}

// Wraps the argument in single quotes, within which a shell expands nothing. The result is not yet
// escaped for the file it goes into: installStaticMenus passes the Nemo line through keyFileValue
// and the Thunar line through xmlText.
std::string shellArgument(std::string_view argument) {
    std::string out = "'";
    for (const char c : argument) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote is added and a new string is opened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        // Both file managers that expand field codes in the line before splitting it read "%%" as
        // one "%": Nemo stops expanding at the first "%" that starts no code, and Thunar drops a
        // pair it does not know.
        else if (c == '%') out += "%%";
        else out += c;
    }
    out += '\'';
    return out;
}

// Takes out every action whose unique id starts with the prefix, then puts `actions` before the
// closing tag; an empty `actions` makes it a pure removal. Because old blocks go before new ones
// come in, installing repeatedly does not pile up copies. It works on the text and not on a parsed
// tree, so the user's own actions, comments and layout keep their bytes. Without a usable
// <actions> element, or with an action that is not closed inside it, it answers nothing and the
// caller leaves the file alone.
std::optional<std::string> editThunarActions(std::string_view document, std::string_view ourUniqueIDPrefix,
                                             std::string_view actions) {
    // Finds the opening root tag. The character after "<actions" has to end the name, so a longer
    // element name does not match, and neither does a self-closed "<actions/>", which has no
    // inside to put actions into.
    const std::size_t open = [&] {
        for (std::size_t at = document.find("<actions"); at != std::string_view::npos; at = document.find("<actions", at + 1)) {
            const std::size_t next = at + 8;
            if (next < document.size() && (document[next] == '>' || document[next] == ' ' || document[next] == '\t' ||
                                           document[next] == '\n' || document[next] == '\r')) {
                return at;
            }
        }
        return std::string_view::npos;
    }();
    // The last closing tag is taken, so the new actions go to the very end of the list.
    const std::size_t close = document.rfind("</actions>");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

    // The opening tag's name and the character after it are kept as they are: trimming the
    // indentation of what follows never joins the name to the next tag.
    std::string out(document.substr(0, open + 9));
    // `copied` is the first byte of the document not yet accounted for in `out`. Bytes before it
    // were either appended or dropped on purpose, and each later append starts from it.
    std::size_t copied = open + 9;
    const std::string ourID = "<unique-id>" + std::string(ourUniqueIDPrefix);
    // Starting one past the root tag keeps that tag from matching, as "<actions" begins with
    // "<action" too. The check of the next character below turns away other names with that
    // beginning.
    for (std::size_t at = document.find("<action", open + 1); at != std::string_view::npos && at < close;
         at = document.find("<action", at + 1)) {
        const std::size_t next = at + 7;
        if (next >= document.size() || !(document[next] == '>' || document[next] == ' ' || document[next] == '\t' ||
                                          document[next] == '\n' || document[next] == '\r')) {
            continue;
        }
        const std::size_t end = document.find("</action>", at);
        // An action left open, or closed only after the root's end, means the structure is not
        // what this edit expects. Giving up here is harmless since only `out` was built so far.
        if (end == std::string_view::npos || end > close) return std::nullopt;
        const std::size_t after = end + 9;
        const std::string_view block = document.substr(at, after - at);
        // Callers pass a prefix that ends in "-", so an identifier that merely begins with the
        // same letters is not taken for one of ours.
        if (block.find(ourID) != std::string_view::npos) {
            // The block goes with the indentation before it and the line break after it.
            std::size_t from = at;
            while (from > copied && (document[from - 1] == ' ' || document[from - 1] == '\t')) --from;
            // For a line of tab, block and line break, all three are dropped, so no blank line
            // stays behind. Both "\n" and "\r\n" are recognised, and at most one line break is
            // taken.
            std::size_t to = after;
            if (to < document.size() && document[to] == '\r') ++to;
            if (to < document.size() && document[to] == '\n') ++to;
            out.append(document.substr(copied, from - copied));
            copied = to;
        }
        // The next search begins after the start of "</action>", which itself cannot match
        // "<action" because of its slash.
        at = end;
    }
    // Ours go last, just before the closing tag.
    std::size_t closeLineStart = close;
    // Steps back over the closing tag's indentation, so the new actions start at the beginning of
    // that line and the tag keeps its indentation after them. Stopping at `copied` prevents text
    // that was already handled from being written twice.
    while (closeLineStart > copied && (document[closeLineStart - 1] == ' ' || document[closeLineStart - 1] == '\t')) {
        --closeLineStart;
    }
    out.append(document.substr(copied, closeLineStart - copied));
    out.append(actions);
    out.append(document.substr(closeLineStart));
    return out;
}

// Reduces a document to its pairs of name and command, so that two documents compare equal despite
// different unique ids, order, layout or repeated actions. removeStaticMenus uses this to see
// whether anything but the system's actions is left.
std::set<std::pair<std::string, std::string>> thunarActionKeys(std::string_view document) {
    const auto element = [](std::string_view block, std::string_view name) {
        const std::string open = "<" + std::string(name) + ">";
        const std::size_t start = block.find(open);
        if (start == std::string_view::npos) return std::string();
        const std::size_t end = block.find("</" + std::string(name) + ">", start);
        // An element that is missing or not closed gives an empty text, so a damaged action still
        // yields a pair and is not passed over.
        return std::string(block.substr(start + open.size(), end == std::string_view::npos ? 0 : end - start - open.size()));
    };
    std::set<std::pair<std::string, std::string>> keys;
    for (std::size_t at = document.find("<action>"); at != std::string_view::npos; at = document.find("<action>", at + 1)) {
        const std::size_t end = document.find("</action>", at);
        // An action without an end stops the scan, and only the pairs found before it are
        // compared.
        if (end == std::string_view::npos) break;
        const std::string_view block = document.substr(at, end - at);
        keys.emplace(element(block, "name"), element(block, "command"));
        at = end;
    }
    return keys;
}

// Adds or takes away one "type=file" line in the group of default applications and keeps the other
// lines as they are. Where there is nothing to change it answers the document itself, which lets
// editMimeApps notice that no write is needed.
std::string editDefaultApplication(std::string_view document, std::string_view mimeType, std::string_view desktopFile,
                                   bool add) {
    static constexpr std::string_view group = "[Default Applications]";
    // Used for comparing only; the stored lines keep their own spacing. Dropping a trailing "\r"
    // lets files with Windows line ends match as well.
    const auto trimmed = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
        return text;
    };
    std::vector<std::string> lines;
    // A line break ends a line and does not start another: "a\nb\n" gives two lines, not three.
    // Whether the last one had a break is remembered separately for putting the text together
    // again.
    for (std::size_t start = 0; start < document.size();) {
        std::size_t end = document.find('\n', start);
        if (end == std::string_view::npos) end = document.size();
        lines.emplace_back(document.substr(start, end - start));
        start = end + 1;
    }
    const bool endsWithLineBreak = document.empty() || document.back() == '\n';

    std::optional<std::size_t> header;
    // The number of lines doubles as the mark for a group whose end was not met, which is also
    // right for a group that runs to the end of the file.
    std::size_t groupEnd = lines.size();
    std::optional<std::size_t> ours;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = trimmed(lines[index]);
        if (line.starts_with('[')) {
            // Tested before the header is set, so the group's own header line does not end it. A
            // second group of the same name ends the first one and is not searched.
            if (header && groupEnd == lines.size()) groupEnd = index;
            if (line == group && !header) header = index;
            continue;
        }
        if (!header || groupEnd != lines.size()) continue;
        const std::size_t equals = line.find('=');
        // If the type is listed more than once in the group, the last line is the one kept in
        // `ours`.
        if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == mimeType) ours = index;
    }
    const std::string entry = std::string(mimeType) + "=" + std::string(desktopFile);
    if (add) {
        if (ours) return std::string(document); // a default exists: ours already, or the user's choice
        if (header) {
            // Goes directly under the header, ahead of the user's entries, so it cannot end up in
            // a following group.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*header) + 1, entry);
        } else {
            // Sets a new group off by one blank line, unless the file is empty or already ends in
            // one. Removal takes blank lines before an emptied group away again.
            if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
            lines.emplace_back(group);
            lines.push_back(entry);
        }
    } else {
        if (!ours) return std::string(document);
        const std::string_view line = trimmed(lines[*ours]);
        // Only a value that is exactly our desktop file goes. Another program, or a list of
        // several files such as "a.desktop;b.desktop", is the user's choice and stays.
        if (trimmed(line.substr(line.find('=') + 1)) != desktopFile) return std::string(document);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*ours));
        // The erased line was inside the group, so the group's end moves up by one; without this
        // the checks below would take in the next group's header.
        --groupEnd;
        // Only a group left with nothing but blank lines goes: a note of the user's keeps it.
        bool groupEmpty = true;
        for (std::size_t index = *header + 1; index < groupEnd && index < lines.size(); ++index) {
            if (!trimmed(lines[index]).empty()) groupEmpty = false;
        }
        if (groupEmpty) {
            std::size_t from = *header;
            std::size_t to = std::min(groupEnd, lines.size());
            while (from > 0 && trimmed(lines[from - 1]).empty()) --from;
            // Takes the header, the blank lines after it and those before it. With "[A]", "x=1", a
            // blank line and the header at index 3, `from` falls to 2 and `to` is 4, so "[A]" and
            // "x=1" remain.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    std::string out;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        out += lines[index];
        // Lines are joined by "\n". The last one gets a break if the document ended with one, and
        // in any case after adding, so the new entry is a complete line.
        if (index + 1 < lines.size() || endsWithLineBreak || add) out += '\n';
    }
    return out;
}

// `defaults` may be null; menuIsHidden then opens the stored settings itself, by this environment.
// Nothing is read or written during construction.
FinderIntegrationInstaller::FinderIntegrationInstaller(Environment environment, FileSystemCalling& calls,
                                                       const LQBatchRename::Infrastructure::BundleInformation& bundle,
                                                       std::string helperPath,
                                                       LQBatchRename::Infrastructure::KeyValueStoring* defaults)
    : m_environment(std::move(environment)), m_calls(calls), m_bundle(bundle), m_helperPath(std::move(helperPath)),
      m_defaults(defaults) {}

// Throws homeUnavailable when neither variable gives an absolute folder, and so do the path
// methods built on it. The same holds for configHome.
std::string FinderIntegrationInstaller::dataHome() const {
    if (auto value = absoluteVariable(m_environment, "XDG_DATA_HOME")) return *value;
    return home(m_environment) + "/.local/share";
}

std::string FinderIntegrationInstaller::configHome() const {
    if (auto value = absoluteVariable(m_environment, "XDG_CONFIG_HOME")) return *value;
    return home(m_environment) + "/.config";
}

std::string FinderIntegrationInstaller::nautilusExtensionPath() const {
    return dataHome() + "/nautilus-python/extensions/" + std::string(integrationIdentifier) + ".py";
}

// The last part of this path is also the value that editMimeApps writes as the handler, so both
// follow from this one name.
std::string FinderIntegrationInstaller::applicationDesktopPath() const {
    return dataHome() + "/applications/lqbatchrename.desktop";
}

// The file name without ".svg" is the icon name that the desktop entry is filled with, and the two
// have to stay equal for the icon to be found.
std::string FinderIntegrationInstaller::applicationIconPath() const {
    return dataHome() + "/icons/hicolor/scalable/apps/" + std::string(applicationIconName) + ".svg";
}

std::string FinderIntegrationInstaller::thunarActionsPath() const { return configHome() + "/Thunar/uca.xml"; }

std::string FinderIntegrationInstaller::mimeAppsPath() const { return configHome() + "/mimeapps.list"; }

std::vector<std::string> FinderIntegrationInstaller::dolphinServiceMenuPaths() const {
    std::vector<std::string> paths;
    // This order must match the scopes array in installStaticMenus, which picks the path by index.
    // A different order would put the menu for files into the file for folders.
    for (const StaticMenuScope scope : {StaticMenuScope::anyItems, StaticMenuScope::filesOnly, StaticMenuScope::foldersOnly}) {
        paths.push_back(dataHome() + "/kio/servicemenus/" + std::string(integrationIdentifier) + "-" +
                        std::string(scopeSuffix(scope)) + ".desktop");
    }
    return paths;
}

std::vector<std::string> FinderIntegrationInstaller::nemoActionPaths() const {
    std::vector<std::string> paths;
    // One path per entry in the order of staticMenuEntries; installStaticMenus relies on equal
    // indexes in both lists.
    for (const StaticMenuEntry& entry : staticMenuEntries()) {
        paths.push_back(dataHome() + "/nemo/actions/" + entry.identifier + ".nemo_action");
    }
    return paths;
}

// An empty file whose presence says that the user had no uca.xml before. It allows
// removeStaticMenus to delete the whole file later instead of only taking our actions out.
std::string FinderIntegrationInstaller::thunarActionsMadeNotePath() const {
    return configHome() + "/LQBatchRename/thunar-uca-made-by-installer";
}

std::string FinderIntegrationInstaller::systemThunarActions() const {
    // Thunar reads the first Thunar/uca.xml of $XDG_CONFIG_HOME and then $XDG_CONFIG_DIRS, and
    // saves the user's file from what it read: a new user file starts from the system's actions.
    std::string folders = m_environment("XDG_CONFIG_DIRS").value_or("");
    // An unset value, an empty one or one made only of colons names no folder, so the standard's
    // default applies.
    if (folders.find_first_not_of(':') == std::string::npos) folders = "/etc/xdg";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (!folder.starts_with('/')) continue;
        // Links are followed here, unlike in readFile, because this file is only read and not
        // replaced.
        BoundedFileRead file = readSmallRegularFile(m_calls, AT_FDCWD, folder + "/Thunar/uca.xml", maximumUserFileBytes);
        if (file.status == BoundedFileRead::Status::complete) {
            // The edit is a trial whose result is thrown away: a file is accepted only if our
            // actions could be put into it. Otherwise the next folder is tried, and in the end the
            // built-in template.
            if (editThunarActions(file.bytes, std::string(integrationIdentifier) + "-", "")) return std::move(file.bytes);
        }
    }
    return std::string(integrationTemplate("thunar/uca.xml.in"));
}

std::string FinderIntegrationInstaller::madeFoldersRecordPath() const {
    return configHome() + "/LQBatchRename/file-manager-menu-folders.json";
}

// The folders the installer once created, from a JSON array of paths. No record, or one that is
// not an array, gives an empty set. Reading lies outside the try block, so a record that exists
// but cannot be read is still reported and not taken for an empty one.
std::set<std::string> FinderIntegrationInstaller::madeFolders() const {
    const auto record = readFile(m_calls, madeFoldersRecordPath(), maximumUserFileBytes);
    std::set<std::string> folders;
    if (!record) return folders;
    try {
        const BatchRenameCore::JSONValue value = BatchRenameCore::parseJSON(*record);
        if (const auto* list = value.ifArray()) {
            for (const BatchRenameCore::JSONValue& folder : *list) {
                // Entries that are not absolute paths are skipped, since these names are later
                // handed to a removal.
                if (folder.isString() && folder.asString().starts_with('/')) folders.insert(folder.asString());
            }
        }
    } catch (const std::exception&) {
        // A record that cannot be read names no folder: folders are then left in place, never
        // taken away on a guess.
    }
    return folders;
}

void FinderIntegrationInstaller::recordMadeFolders(std::set<std::string> folders) {
    const std::string record = madeFoldersRecordPath();
    // An empty set is stored as no record at all, so nothing is left behind when there is nothing
    // to remove.
    if (folders.empty()) return removeFile(m_calls, record);
    // The folder of the record may have to be made too. It joins the set before the record is
    // written, so that it is taken away with the others later.
    for (std::string& folder : makeFolders(m_calls, parentOf(record))) folders.insert(std::move(folder));
    BatchRenameCore::JSONArray list;
    for (const std::string& folder : folders) list.emplace_back(folder);
    writeFile(m_calls, record, BatchRenameCore::encodeCanonicalJSON(BatchRenameCore::JSONValue(list)), 0600);
}

// The single way in for files, including the edited files of the user. The order is: make the
// folders, note them, write the file. If noting fails, the exception leaves before the file is
// written.
void FinderIntegrationInstaller::writeOurFile(const std::string& path, std::string_view bytes, mode_t mode) {
    // The same bytes are not written again: starting the program brings every file in step, and
    // the file managers that watch these folders reload only on a real change.
    const BoundedFileRead existing = readSmallRegularFile(m_calls, AT_FDCWD, path, maximumUserFileBytes, O_NOFOLLOW);
    // The mode is compared as well, so a file with the right bytes but changed permissions is
    // written again. Any read that is not complete, a missing file or a link for instance, goes on
    // to the write.
    if (existing.status == BoundedFileRead::Status::complete && existing.bytes == bytes &&
        modeOf(m_calls, path, mode) == mode) {
        return;
    }
    // Every folder made for a file is noted before the file goes in, so that removing takes away
    // exactly the folders the installer made, once they are empty again.
    std::vector<std::string> made = makeFolders(m_calls, parentOf(path));
    if (!made.empty()) {
        // The new folders are joined with those already recorded, as the record is replaced as a
        // whole.
        std::set<std::string> folders = madeFolders();
        folders.insert(made.begin(), made.end());
        recordMadeFolders(std::move(folders));
    }
    writeFile(m_calls, path, bytes, mode);
}

// Has to run after the files were removed, as only empty folders can go.
void FinderIntegrationInstaller::removeMadeFolders() {
    const std::set<std::string> folders = madeFolders();
    if (folders.empty()) return removeFile(m_calls, madeFoldersRecordPath());
    // The record goes before the folders because its own folder may be one of them and could not
    // be removed while it holds the record.
    removeFile(m_calls, madeFoldersRecordPath());
    // Innermost first; a folder that holds anything now (the user's or another program's) stays and
    // is no longer ours to remove.
    std::vector<std::string> ordered(folders.begin(), folders.end());
    // A folder inside another always has the longer path, so sorting by length puts "/h/a/b"
    // before "/h/a" and each parent is tried after its children.
    std::sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::set<std::string> failed;
    std::optional<FinderIntegrationError> firstFailure;
    for (const std::string& folder : ordered) {
        if (m_calls.unlinkAt(AT_FDCWD, folder.c_str(), AT_REMOVEDIR) == 0) continue;
        const int error = errno;
        // Already gone, not empty, or no longer a folder: none of these is a failure, and the
        // folder is dropped from the record. The value was saved first since later calls may
        // change errno.
        if (error == ENOENT || error == ENOTEMPTY || error == EEXIST || error == ENOTDIR) continue;
        failed.insert(folder);
        if (!firstFailure) firstFailure.emplace(FinderIntegrationError::Case::removeFailed, folder, error);
    }
    // Folders that failed for another reason are written back to the record, so the next removal
    // tries them again. This comes before the throw, which would otherwise lose them.
    if (!failed.empty()) recordMadeFolders(std::move(failed));
    if (firstFailure) throw *firstFailure;
}

// Settings handed in at construction are asked directly; otherwise the suite is opened for this
// one question. Whenever the answer cannot be found, the menu counts as hidden.
bool FinderIntegrationInstaller::menuIsHidden() const {
    const std::string group = Contracts::LQBatchRenameFinderMenuVisibility::appGroupIdentifier(m_bundle);
    if (m_defaults) return Contracts::LQBatchRenameFinderMenuVisibility::isHidden(group, *m_defaults);
    // The suite of the same user whose files are written (this installer's environment).
    if (group.empty() || group == "." || group == ".." || group.find('/') != std::string::npos) return true;
    try {
        LQBatchRename::Infrastructure::UserDefaultsFileStore suite(
            LQBatchRename::Infrastructure::UserDefaultsFileStore::suitePath(group, m_environment), m_calls);
        return Contracts::LQBatchRenameFinderMenuVisibility::isHidden(group, suite);
    } catch (const std::exception&) {
        return true;
    }
}

// Runs one action and keeps its failure for finish(), so that later steps still run. Exceptions of
// other types are not caught and end the whole operation.
void FinderIntegrationInstaller::step(const std::function<void()>& action) {
    try {
        action();
    } catch (const FinderIntegrationError& error) {
        m_failures.push_back(error);
    }
}

void FinderIntegrationInstaller::finish() {
    // Only the first failure is thrown; the others stay in m_failures until the next run clears
    // them.
    if (!m_failures.empty()) throw m_failures.front();
}

void FinderIntegrationInstaller::install() {
    // Clearing here and not in installSteps lets one installer be used repeatedly, and lets sync()
    // keep a failure from its own first step.
    m_failures.clear();
    installSteps();
    finish();
}

void FinderIntegrationInstaller::installSteps() {
    // Keeps the trailing slash: "/opt/x/helper" gives "/opt/x/", and the application is named in
    // the same folder as the helper. A path without a slash gives an empty folder, because npos +
    // 1 wraps to 0.
    const std::string helperFolder = m_helperPath.substr(0, m_helperPath.rfind('/') + 1);
    const std::string menuTitle = Contracts::LQBatchRenameFinderBranding::menuTitle(m_bundle);
    step([&] {
        writeOurFile(applicationDesktopPath(),
                     fill("applications/lqbatchrename.desktop.in",
                          {{"MENU_TITLE", keyFileValue(menuTitle)},
                           {"APPLICATION_NAME", keyFileValue(std::string(LQBatchRename::Infrastructure::BundleInformation::productDisplayName))},
                           {"APPLICATION_EXEC", desktopExecProgram(helperFolder + "LQBatchRename")},
                           {"SCHEME", keyFileValue(Contracts::LQBatchRenameFinderCommandURL::scheme(m_bundle))},
                           {"ICON", std::string(applicationIconName)},
                           {"INTEGRATION_ID", std::string(integrationIdentifier)}}),
                     0644);
    });
    step([&] {
        writeOurFile(applicationIconPath(), integrationTemplate("icons/hicolor/scalable/apps/lqbatchrename.svg"),
                     0644);
    });
    // Comes after the desktop entry was written, since the default handler refers to that file by
    // name.
    step([&] { editMimeApps(true); });
    step([&] {
        writeOurFile(nautilusExtensionPath(),
                     fill("nautilus/lqbatchrename-finder.py.in",
                          {{"HELPER_PYTHON", BatchRenameCore::encodeCanonicalJSON(BatchRenameCore::JSONValue(m_helperPath))},
                           {"INTEGRATION_ID", std::string(integrationIdentifier)}}),
                     0644);
    });
    // The files above are written whether or not the menu is hidden; only the static menus depend
    // on it here.
    syncSteps();
}

void FinderIntegrationInstaller::remove() {
    m_failures.clear();
    removeSteps();
    finish();
}

// The folders come last, after every file that might sit in them has had its turn.
void FinderIntegrationInstaller::removeSteps() {
    removeStaticMenus();
    step([&] { removeFile(m_calls, nautilusExtensionPath()); });
    step([&] { removeFile(m_calls, applicationDesktopPath()); });
    step([&] { removeFile(m_calls, applicationIconPath()); });
    step([&] { editMimeApps(false); });
    step([&] { removeMadeFolders(); });
}

void FinderIntegrationInstaller::editMimeApps(bool add) {
    const std::string path = resolvedUserFile(m_calls, mimeAppsPath());
    // Remembers whether the file was reached through a link, because then the file behind it must
    // not be deleted.
    const bool linked = path != mimeAppsPath();
    const auto document = readFile(m_calls, path, maximumUserFileBytes);
    // With no file there is no entry to take out, and none should be created for a removal.
    if (!document && !add) return;
    const std::string mimeType = "x-scheme-handler/" + Contracts::LQBatchRenameFinderCommandURL::scheme(m_bundle);
    const std::string desktopFile = applicationDesktopPath().substr(applicationDesktopPath().rfind('/') + 1);
    const std::string edited = editDefaultApplication(document.value_or(""), mimeType, desktopFile, add);
    if (document && edited == *document) return;
    // What is left may be only white space, for instance after taking the entry out of a file that
    // held nothing else. Such a file goes, except behind a link, where deleting it would leave the
    // link pointing at nothing.
    if (!linked && edited.find_first_not_of(" \t\r\n") == std::string::npos) return removeFile(m_calls, path);
    // The user's permissions are kept; 0644 applies only to a new file.
    writeOurFile(path, edited, modeOf(m_calls, path, 0644));
}

// Brings the files in line with the menu's visibility. Hidden takes everything away, the desktop
// entry, icon and Nautilus extension included, whereas install() on a hidden menu leaves those
// three in place and removes only the static menus.
void FinderIntegrationInstaller::sync() {
    m_failures.clear();
    // Starts as hidden, so a failure while asking leads to removal and not to showing a menu the
    // user may have turned off.
    bool hidden = true;
    step([&] { hidden = menuIsHidden(); });
    if (hidden) removeSteps();
    else installSteps();
    finish();
}

void FinderIntegrationInstaller::syncSteps() {
    bool hidden = true;
    step([&] { hidden = menuIsHidden(); });
    if (hidden) removeStaticMenus();
    else installStaticMenus();
}

void FinderIntegrationInstaller::installStaticMenus() {
    const std::string menuTitle = Contracts::LQBatchRenameFinderBranding::menuTitle(m_bundle);
    const std::vector<StaticMenuEntry> entries = staticMenuEntries();
    // Each line by the rules of the file manager that runs it. Dolphin (KDE's launcher) passes each
    // file as one argument (%F) and Thunar shell-quotes each one; Nemo inserts each item into the
    // line before splitting it, so its items go in as file URIs inside the double quotes of its
    // Quote= key (a URI holds no quote, backslash or white space).
    enum class Line { desktopEntry, nemo, thunar };
    // Builds the line for one entry, for example '/opt/helper' run, the raw value, then -- %F. The
    // "--" ends the options, so a selected path that begins with "-" is still read as a path.
    const auto commandLine = [&](const StaticMenuEntry& entry, Line line) {
        const std::string command = " run " + std::string(BatchRenameCore::rawValue(entry.command));
        switch (line) {
        // desktopExecArgument has already applied the key file escapes, so this line goes into its
        // template as it is, unlike the Nemo line, which gets them where the template is filled.
        case Line::desktopEntry: return desktopExecArgument(m_helperPath) + command + " -- %F";
        case Line::nemo: return shellArgument(m_helperPath) + command + " --uris -- %U";
        case Line::thunar: break;
        }
        return shellArgument(m_helperPath) + command + " -- %F";
    };

    // Dolphin: one service menu per scope, all in one submenu; user service menus must be executable.
    const std::vector<std::string> dolphinPaths = dolphinServiceMenuPaths();
    const StaticMenuScope scopes[] = {StaticMenuScope::anyItems, StaticMenuScope::filesOnly, StaticMenuScope::foldersOnly};
    // The index links scopes, paths and MIME types, so the three lists must be kept in the same
    // order.
    for (std::size_t index = 0; index < 3; ++index) {
        std::string ids;
        std::string sections;
        for (const StaticMenuEntry& entry : entries) {
            if (entry.scope != scopes[index]) continue;
            // Each id is followed by ";", as lists in desktop files are written, and has to equal
            // the ACTION_ID of its section below.
            ids += entry.identifier + ";";
            sections += fill("dolphin/servicemenu-action.in", {{"ACTION_ID", entry.identifier},
                                                               {"TITLE", keyFileValue(entry.title)},
                                                               {"EXEC", commandLine(entry, Line::desktopEntry)}});
        }
        const char* mimeTypes = scopes[index] == StaticMenuScope::anyItems    ? "all/all;"
                                : scopes[index] == StaticMenuScope::filesOnly ? "all/allfiles;"
                                                                              : "inode/directory;";
        step([&] {
            writeOurFile(dolphinPaths[index],
                         fill("dolphin/servicemenu.desktop.in", {{"MIME_TYPES", mimeTypes},
                                                                 {"ACTION_IDS", ids},
                                                                 {"MENU_TITLE", keyFileValue(menuTitle)},
                                                                 {"INTEGRATION_ID", std::string(integrationIdentifier)},
                                                                 {"ACTION_SECTIONS", sections}}),
                         0755);
        });
    }

    // Nemo: one action per entry.
    const std::vector<std::string> nemoPaths = nemoActionPaths();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const StaticMenuEntry& entry = entries[index];
        // Nemo's own words for the three scopes: anything, no folders, folders only.
        const char* extensions = entry.scope == StaticMenuScope::anyItems    ? "any"
                                 : entry.scope == StaticMenuScope::filesOnly ? "nodirs"
                                                                             : "dir";
        step([&] {
            writeOurFile(nemoPaths[index],
                         fill("nemo/command.nemo_action.in", {{"TITLE", keyFileValue(nemoActionName(menuTitle, entry.title))},
                                                              {"MENU_TITLE", keyFileValue(menuTitle)},
                                                              {"EXEC", keyFileValue(commandLine(entry, Line::nemo))},
                                                              {"EXTENSIONS", extensions},
                                                              {"INTEGRATION_ID", std::string(integrationIdentifier)}}),
                         0644);
        });
    }

    // Thunar: our actions in the user's uca.xml.
    std::string actions;
    for (const StaticMenuEntry& entry : entries) {
        std::string types;
        // An entry for any items gets the folder type and all the file types, one for files lacks
        // the folder type, and one for folders has only that.
        if (entry.scope != StaticMenuScope::filesOnly) types += "\t<directories/>\n";
        if (entry.scope != StaticMenuScope::foldersOnly) {
            types += "\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n\t<video-files/>\n";
        }
        actions += fill("thunar/uca-action.xml.in", {{"TITLE", xmlText(entry.title)},
                                                     {"MENU_TITLE", xmlText(menuTitle)},
                                                     {"UNIQUE_ID", xmlText(entry.identifier)},
                                                     {"EXEC", xmlText(commandLine(entry, Line::thunar))},
                                                     {"ITEM_TYPES", types}});
    }
    step([&] {
        const std::string path = resolvedUserFile(m_calls, thunarActionsPath());
        auto existing = readFile(m_calls, path, maximumUserFileBytes);
        // Noted before `existing` is moved from, and only then is the system's file looked up as a
        // starting point, so other actions the user saw so far do not vanish.
        const bool made = !existing;
        const std::string document = existing ? std::move(*existing) : systemThunarActions();
        const auto edited = editThunarActions(document, std::string(integrationIdentifier) + "-", actions);
        // Thrown before anything is written, so a uca.xml that is not understood stays as the user
        // left it.
        if (!edited) throw FinderIntegrationError(FinderIntegrationError::Case::unrecognizedFile, thunarActionsPath(), EINVAL);
        // The note that the file is the installer's goes first: no file of ours goes without it.
        if (made) writeOurFile(thunarActionsMadeNotePath(), "", 0600);
        // On a repeated installation with unchanged actions the edit can give back the same text,
        // and the file is then left alone.
        if (*edited != document) writeOurFile(path, *edited, modeOf(m_calls, path, 0644));
    });
}

// Works without knowing which files were installed: the names are computed again and a missing
// file is no failure. The user's uca.xml is edited, not simply deleted.
void FinderIntegrationInstaller::removeStaticMenus() {
    for (const std::string& path : dolphinServiceMenuPaths()) step([&] { removeFile(m_calls, path); });
    for (const std::string& path : nemoActionPaths()) step([&] { removeFile(m_calls, path); });
    step([&] {
        const std::string path = resolvedUserFile(m_calls, thunarActionsPath());
        const auto document = readFile(m_calls, path, maximumUserFileBytes);
        if (!document) return;
        const auto edited = editThunarActions(*document, std::string(integrationIdentifier) + "-", "");
        if (!edited) throw FinderIntegrationError(FinderIntegrationError::Case::unrecognizedFile, thunarActionsPath(), EINVAL);
        // Only the note's presence matters. It is written empty, so a limit of one byte is enough
        // to read it.
        const bool made = readFile(m_calls, thunarActionsMadeNotePath(), 1).has_value();
        // A file the installer made holding nothing but the system's actions (Thunar may have
        // rewritten it since: it saves ids of its own for them) goes, and Thunar reads the
        // system's file again; one the user had before gets back exactly its own bytes.
        if (made && path == thunarActionsPath() &&
            thunarActionKeys(*edited) == thunarActionKeys(systemThunarActions())) {
            // Reached only if uca.xml is not behind a link; a linked file is rewritten without our
            // actions instead, so the link keeps its target.
            removeFile(m_calls, path);
        } else if (*edited != *document) {
            writeOurFile(path, *edited, modeOf(m_calls, path, 0644));
        }
        // The note goes after the file was dealt with. If that step failed, the note stays and the
        // next removal still knows who made the file.
        if (made) removeFile(m_calls, thunarActionsMadeNotePath());
    });
}

std::string describe(const FinderIntegrationError& error) {
    switch (error.kind) {
    case FinderIntegrationError::Case::homeUnavailable: return "HOME is not set to an absolute folder";
    case FinderIntegrationError::Case::unrecognizedFile:
        // EPERM comes from resolvedUserFile for a link with another owner. The other causes, such
        // as the EINVAL for a document without usable actions, share the second text.
        return error.errnoValue == EPERM ? "it is a link owned by another user"
                                         : "it is not a file the installer can edit (not a regular file, or no <actions> element)";
    case FinderIntegrationError::Case::readFailed:
    case FinderIntegrationError::Case::writeFailed:
    case FinderIntegrationError::Case::removeFailed: break;
    }
    // For failed reads, writes and removals the system's own text for the stored errno says more
    // than the kind, so it is used for all three.
    return std::strerror(error.errnoValue);
}

} // namespace LQBatchRenameFinderSync
