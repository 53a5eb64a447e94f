/*
 * Turns command URLs, granted file paths and hand-over records from the file manager into items
 * loaded in the workbench, or into an alert that says why not. A request runs through
 * routeImport(), which may wait for grants, finishImport(), which checks the items, the
 * authorization panel if access is lacking, then applyImport() and startImport(). Command URLs
 * wait until setReady(). The same request can arrive by URL and as the newest hand-over, so ids
 * already taken up are remembered. Delayed callbacks hold a weak reference to m_lifetime and do
 * nothing once the intake is gone.
 */
#include "App/Shared/Host/LQBatchRenameFinderIntake.h"

#include "App/Entrypoints/FinderCommandIntake.h"
#include "Infrastructure/Entrypoints/LocalFileURI.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/Logger.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::LogLevel;
using BatchRenameCore::RenameDiagnosticCountsV1;
using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticItemIDV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::UUID;
using Infrastructure::FileAccessPaths::standardizedPath;

namespace {

// Reason codes for diagnostic events, some of them also written to the log.
// completeAuthorization() reads an empty reason as success, so none of these may be empty.
constexpr std::string_view kPermissionDenied = "permission-denied";
constexpr std::string_view kParentNotWritable = "parent-directory-not-writable";
constexpr std::string_view kUserCancelled = "user-cancelled-authorization";
constexpr std::string_view kAuthorizationUnreadable = "authorization-unreadable";
constexpr std::string_view kDoesNotCover = "authorization-does-not-cover-selection";
constexpr std::string_view kBookmarkResolutionFailed = "bookmark-resolution-failed";
constexpr std::string_view kBookmarkStale = "bookmark-stale";
constexpr std::string_view kSecurityScopeDenied = "security-scope-denied";

constexpr std::string_view kPanelPrompt = "授权并继续";
constexpr std::string_view kPanelItemsMessage =
    "请在此面板中选择原项目或包含它们的上级文件夹。上级文件夹授权可供其子项目继续使用。";
constexpr std::string_view kPanelFoldersMessage =
    "请在此面板中选择原文件夹或包含它们的上级文件夹。上级文件夹授权可供其子文件夹继续使用。";
constexpr std::string_view kAlertMessage = "无法访问所选项目";
constexpr std::string_view kAlertAdvice = "请检查这些项目的文件权限，或重新选择有权限的项目。";
constexpr std::string_view kAlertButton = "好";
// Items whose names are not UTF-8 cannot be handed over by the file-manager helper.
constexpr std::string_view kRefusedNamesReason = "它们的名称不是有效的 UTF-8 文本，本程序无法处理这样的名称。";
constexpr std::string_view kRefusedNamesAdvice = "请先在终端中将这些项目改为 UTF-8 名称，然后重新选择。";
// Items that were not found: a missing item is not a permission problem.
constexpr std::string_view kMissingReason =
    "它们可能已被移动或删除，或名称含有文件管理器无法原样传来的字符（不是有效的 UTF-8 文本）。";
constexpr std::string_view kMissingAdvice = "请确认这些项目仍在原处、名称是有效的 UTF-8 文本，然后重新选择。";
// Limits the names listed in one alert; the total is still given in full.
constexpr std::size_t kMissingNamesShown = 5;
// What the user is told when a request cannot go on; the informative text says what to do.
constexpr std::string_view kNoItemsMessage = "未收到所选项目";
constexpr std::string_view kNoItemsAdvice =
    "文件管理器的请求没有带来可用的项目：交接文件可能已过期或无法读取，或所选项目已无法访问。"
    "请在文件管理器中重新选择这些项目后再试，或把它们拖入主窗口。";
constexpr std::string_view kNoFoldersMessage = "所选项目中没有文件夹";
constexpr std::string_view kNoFoldersAdviceBefore = "此命令只处理文件夹，所选的 ";
constexpr std::string_view kNoFoldersAdviceAfter = " 个项目中没有可读取的文件夹。请在文件管理器中选择文件夹后再试。";
constexpr std::string_view kPanelUnavailableMessage = "无法请求访问所选项目";
constexpr std::string_view kPanelUnavailableAdvice =
    "主窗口还没有打开，无法显示授权面板。请先打开主窗口，再在文件管理器中重新选择这些项目。";
// A selection of more items than one hand-over holds: the folder that holds them goes instead.
constexpr std::string_view kTooManyItemsMessage = "所选项目过多";
constexpr std::string_view kTooManyItemsAdviceBefore = "文件管理器一次最多可传来 ";
constexpr std::string_view kTooManyItemsAdviceAfter = " 个项目。请改为选择包含这些项目的文件夹，再从文件管理器打开本程序。";
constexpr std::string_view kRequestDroppedMessage = "已放弃一个较早的请求";
constexpr std::string_view kRequestDroppedAdvice =
    "等待授权的文件管理器请求过多，最早的一个已被放弃。请处理完授权面板后，在文件管理器中重新选择那些项目。";

FinderPermissionAlert notice(std::string_view message, std::string informativeText) {
    return {std::string(message), std::move(informativeText), std::string(kAlertButton)};
}

// Takes the number from the store's own limit, so the text follows when that limit changes.
FinderPermissionAlert tooManyItemsNotice() {
    return notice(kTooManyItemsMessage, std::string(kTooManyItemsAdviceBefore) + std::to_string(LQBatchRenameFinderHandoffStore::maximumItems) +
                                            std::string(kTooManyItemsAdviceAfter));
}

// Built on first use and then shared, which keeps it independent of the order in which static
// objects are initialized.
const BatchRenameCore::Logger& finderLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                "FinderHandoff");
    return logger;
}

std::string commandName(const std::optional<LQBatchRenameFinderMenuCommand>& command) {
    return command ? std::string(BatchRenameCore::rawValue(*command)) : std::string("none");
}

// The folder that holds `path` ("/" for the root and its children).
std::string parentFolder(std::string_view path) {
    const std::string standardized = standardizedPath(path);
    const std::size_t slash = standardized.rfind('/');
    // For "/a/b.txt" the last slash is at 2 and the result is "/a". For "/a" it is at 0, where a
    // plain cut would give an empty string, so "/" is returned instead.
    return slash == 0 || slash == std::string::npos ? std::string("/") : standardized.substr(0, slash);
}

// The first reason the items do not allow what the command needs; nothing when they do.
std::optional<std::string_view> accessFailure(const FinderCommandRule& rule, const std::vector<std::string>& paths,
                                              const FinderItemAccessChecking& access) {
    // An empty list fails instead of passing for want of anything to check.
    if (paths.empty()) return kPermissionDenied;
    // Reading is required whatever the rule asks for, and it is checked first: an unreadable item
    // in a read-only folder is reported as permission-denied, not as a parent folder problem.
    for (const std::string& path : paths) {
        if (!access.isReadable(path)) return kPermissionDenied;
    }
    switch (rule.access) {
    case FinderCommandAccess::readable:
        break;
    case FinderCommandAccess::parentFolderWritable:
        // A rename changes the entry in the folder, so the folder has to be writable and the item
        // itself need not be.
        for (const std::string& path : paths) {
            if (!access.isWritable(parentFolder(path))) return kParentNotWritable;
        }
        break;
    case FinderCommandAccess::itemWritable:
        for (const std::string& path : paths) {
            if (!access.isWritable(path)) return kPermissionDenied;
        }
        break;
    }
    return std::nullopt;
}

// The items the command must change but that are locked against every change (the immutable or
// append-only attribute on the item, or for a rename on its folder): no permission or panel helps.
// Answers the locked items' paths and the locked places (folders for a rename, items otherwise).
struct LockedItems {
    std::vector<std::string> items;
    std::vector<std::string> places;
};

LockedItems lockedItems(const FinderCommandRule& rule, const std::vector<std::string>& paths,
                        const FinderItemAccessChecking& access) {
    LockedItems locked;
    for (const std::string& path : paths) {
        std::string place;
        if (rule.access == FinderCommandAccess::parentFolderWritable) place = parentFolder(path);
        else if (rule.access == FinderCommandAccess::itemWritable) place = path;
        // A command that only reads leaves `place` empty, so nothing counts as locked for it.
        if (place.empty() || !access.isLocked(place)) continue;
        locked.items.push_back(path);
        // Places are listed once, items each time: three files in one locked folder give three
        // items and one place.
        if (std::find(locked.places.begin(), locked.places.end(), place) == locked.places.end()) {
            locked.places.push_back(place);
        }
    }
    return locked;
}

constexpr std::string_view kLockedMessage = "部分项目无法修改";
constexpr std::size_t kLockedPlacesShown = 5;

// Names the locked places, says the others went on, and what undoes the lock.
FinderPermissionAlert lockedAlert(const FinderCommandRule& rule, const LockedItems& locked, std::size_t kept) {
    const bool folders = rule.access == FinderCommandAccess::parentFolderWritable;
    std::string text = folders ? "以下文件夹被设为“不可更改”（immutable 属性），任何程序都无法在其中重命名项目，其中的 "
                               : "以下项目被设为“不可更改”（immutable 属性），任何程序都无法修改它们，这 ";
    text += std::to_string(locked.items.size()) + " 个项目未添加：\n";
    // With six locked places the loop writes five, and the line after it gives the total, 6,
    // rather than the number left over.
    for (std::size_t i = 0; i < locked.places.size() && i < kLockedPlacesShown; ++i) text += locked.places[i] + "\n";
    if (locked.places.size() > kLockedPlacesShown) {
        text += "……等 " + std::to_string(locked.places.size()) + " 处\n";
    }
    // `kept` is 0 when the whole selection is locked; the sentence about the remaining items is
    // then left out.
    if (kept > 0) text += "其余 " + std::to_string(kept) + " 个项目照常处理。\n";
    text += folders ? "如需处理这些项目，请先在终端中执行“sudo chattr -i 文件夹路径”解除该属性，然后重新选择。"
                    : "如需处理这些项目，请先在终端中执行“sudo chattr -i 项目路径”解除该属性，然后重新选择。";
    return notice(kLockedMessage, std::move(text));
}

RenameDiagnosticCountsV1 allSucceeded(std::size_t count) {
    const auto n = static_cast<std::int64_t>(count);
    return RenameDiagnosticCountsV1(n, n, n, 0, 0, 0, 0);
}

} // namespace

LQBatchRenameFinderIntake::LQBatchRenameFinderIntake(LQBatchRenameFinderIntakeEnvironment environment)
    : m_environment(std::move(environment)) {}

// Stops the two timed tasks. The other callbacks, those of the panel, the workbench and the posted
// panel step, are not cancelled here and rely on their check of m_lifetime.
LQBatchRenameFinderIntake::~LQBatchRenameFinderIntake() {
    m_pendingImportRetry.cancel();
    m_pendingGrantRelease.cancel();
}

FinderAuthorizationPanelRequest LQBatchRenameFinderIntake::panelRequest(LQBatchRenameFinderMenuCommand command,
                                                                        const std::vector<std::string>& requestedPaths) {
    const FinderCommandRule* rule = finderCommandRule(command);
    assert(rule != nullptr);
    // The assert is gone in a build with NDEBUG, so a command without a rule is still handled
    // here: its panel offers files as well as folders.
    const bool foldersOnly = rule != nullptr && rule->foldersOnly;
    FinderAuthorizationPanelRequest request;
    request.canChooseFiles = !foldersOnly;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    request.canCreateDirectories = false;
    request.prompt = std::string(kPanelPrompt);
    request.message = std::string(foldersOnly ? kPanelFoldersMessage : kPanelItemsMessage);
    // Only the first item decides where the panel opens: for "/a/x" and "/b/y" it starts in "/a".
    if (!requestedPaths.empty()) request.startingFolder = parentFolder(requestedPaths.front());
    return request;
}

FinderPermissionAlert LQBatchRenameFinderIntake::permissionAlert(LQBatchRenameFinderMenuCommand command) {
    const FinderCommandRule* rule = finderCommandRule(command);
    assert(rule != nullptr);
    // Without a rule the alert keeps its general advice and just lacks the explanation specific to
    // the command.
    const std::string_view explanation = rule != nullptr ? rule->permissionExplanation : std::string_view{};
    return {std::string(kAlertMessage), std::string(explanation) + std::string(kAlertAdvice), std::string(kAlertButton)};
}

// `imported` has three meanings: nullopt says nothing about the other items, 0 says that the
// entire selection failed, and a positive number adds that so many others were imported. With 2
// refused and 3 imported the text names both numbers.
FinderPermissionAlert LQBatchRenameFinderIntake::refusedNamesAlert(std::size_t refused, std::optional<std::size_t> imported) {
    const std::string count = std::to_string(refused);
    std::string message = "有 " + count + " 个所选项目未能导入";
    std::string informative(kRefusedNamesReason);
    // An empty optional does not compare equal to 0, so nullopt passes both branches and keeps the
    // neutral message.
    if (imported == std::size_t{0}) {
        message = "所选的 " + count + " 个项目都未能导入";
    } else if (imported) {
        informative += "其余 " + std::to_string(*imported) + " 个项目已导入。";
    }
    informative += kRefusedNamesAdvice;
    return {std::move(message), std::move(informative), std::string(kAlertButton)};
}

// Reads `imported` as refusedNamesAlert() does: nullopt leaves the other items unmentioned, 0
// turns the message into one about the whole selection, and a positive number is added to the
// text.
FinderPermissionAlert LQBatchRenameFinderIntake::missingItemsAlert(const std::vector<std::string>& missing,
                                                                   std::optional<std::size_t> imported) {
    const std::string count = std::to_string(missing.size());
    std::string message = "有 " + count + " 个所选项目未找到";
    if (imported == std::size_t{0}) message = "所选的 " + count + " 个项目都未找到";
    std::string names;
    for (std::size_t index = 0; index < missing.size() && index < kMissingNamesShown; ++index) {
        const std::string path = standardizedPath(missing[index]);
        if (!names.empty()) names += "、";
        // Shows the last path component only. Without a slash rfind() gives npos, and npos + 1
        // wraps to 0, so the whole text is used.
        names += "“" + path.substr(path.rfind('/') + 1) + "”";
    }
    // With seven missing items five names are listed and followed by the total, 7.
    if (missing.size() > kMissingNamesShown) names += " 等 " + count + " 个项目";
    std::string informative = "未找到" + names + "。" + std::string(kMissingReason);
    if (imported && *imported > 0) informative += "其余 " + std::to_string(*imported) + " 个项目已导入。";
    informative += kMissingAdvice;
    return {std::move(message), std::move(informative), std::string(kAlertButton)};
}

// For requests that end without another alert, such as a cancelled panel. Where an alert is due
// anyway, presentWithRefusedNames() puts both into one.
void LQBatchRenameFinderIntake::tellRefusedNames(const Import& import) {
    if (import.refusedNonUTF8 == 0) return;
    finderLog().logWith(LogLevel::notice, [&] {
        return "Finder items left out for names that are not UTF-8 count=" + std::to_string(import.refusedNonUTF8);
    });
    m_environment.alert.present(refusedNamesAlert(import.refusedNonUTF8, std::nullopt));
}

void LQBatchRenameFinderIntake::presentWithRefusedNames(const Import& import, FinderPermissionAlert alert) {
    if (import.refusedNonUTF8 > 0) {
        finderLog().logWith(LogLevel::notice, [&] {
            return "Finder items left out for names that are not UTF-8 count=" + std::to_string(import.refusedNonUTF8);
        });
        // nullopt, because the alert being extended already tells what became of the rest. The
        // refused message becomes the lead-in of the added text, since one alert has room for one
        // title only.
        const FinderPermissionAlert refused = refusedNamesAlert(import.refusedNonUTF8, std::nullopt);
        alert.informativeText += refused.message + "：" + refused.informativeText;
    }
    m_environment.alert.present(alert);
}

// MARK: - Receiving

void LQBatchRenameFinderIntake::openURLs(const std::vector<std::string>& urls) {
    std::vector<std::string> commands;
    std::vector<std::string> grants;
    for (const std::string& url : urls) {
        // Command URLs are recognized first, and what is left counts as a grant if it is a local
        // file URI. A URL that is neither is dropped without a message.
        if (LQBatchRenameFinderCommandURL::isCommand(m_environment.mainBundle, url)) {
            commands.push_back(url);
        } else if (std::optional<std::string> path = localFilePathFromURI(url)) {
            grants.push_back(std::move(*path));
        }
    }
    // Grants are stored before the commands are handled, whatever their order in the list, so that
    // a command arriving in the same call finds its grants in routeImport() and need not wait for
    // them.
    retainGrantedPaths(grants);
    if (!commands.empty()) receiveCommandURLs(commands);
}

void LQBatchRenameFinderIntake::receiveCommandURLs(const std::vector<std::string>& urls) {
    if (!m_ready) {
        // Kept in arrival order until setReady() handles them. Repeats are not filtered here;
        // handleCommandURL() drops them by request id.
        m_pendingCommandURLs.insert(m_pendingCommandURLs.end(), urls.begin(), urls.end());
        return;
    }
    // The window comes first because handling a URL may lead to the authorization panel, which
    // needs a window to open on.
    presentMainWindow();
    for (const std::string& url : urls) handleCommandURL(url);
}

// Takes effect once; a second call returns before it touches anything.
void LQBatchRenameFinderIntake::setReady() {
    if (m_ready) return;
    m_ready = true;
    // The list is emptied before its URLs are handled, so none of them stays behind to be handled
    // again.
    const std::vector<std::string> pending = std::exchange(m_pendingCommandURLs, {});
    if (pending.empty()) return;
    presentMainWindow();
    for (const std::string& url : pending) handleCommandURL(url);
}

void LQBatchRenameFinderIntake::presentMainWindow() {
    finderLog().log(LogLevel::notice, "Presenting main window for Finder command");
    if (m_environment.presentMainWindow) m_environment.presentMainWindow();
}

// Settles what one command URL stands for. A hand-over record found under its request id outranks
// the URL: command and items then come from the record, while the count of refused names still
// comes from the URL. Only when the record yields no items are the paths in the URL used, and
// those need the user's confirmation.
void LQBatchRenameFinderIntake::handleCommandURL(const std::string& url) {
    if (!LQBatchRenameFinderCommandURL::isCommand(m_environment.mainBundle, url)) return;
    // A URL without an id can be neither matched to a hand-over nor recognized as a repeat, so
    // each delivery of it is handled anew.
    const std::optional<UUID> requestID = LQBatchRenameFinderCommandURL::requestID(url);
    // A request already taken up (by another delivery of its URL or by the newest hand-over).
    if (requestID && isConsumed(*requestID)) return;
    // The helper found the selection too large to hand over and wrote nothing.
    if (requestID && LQBatchRenameFinderCommandURL::hasTooManyItems(url)) {
        // Marked before the alert, so another delivery of the same request does not tell the user
        // twice.
        consume(*requestID);
        finderLog().log(LogLevel::error, "Finder command refused by the helper: more items than one handoff holds");
        m_environment.alert.present(tooManyItemsNotice());
        return;
    }

    Import import;
    import.requestID = requestID;
    import.command = LQBatchRenameFinderCommandURL::command(url);
    import.refusedNonUTF8 = LQBatchRenameFinderCommandURL::refusedNonUTF8Count(url);
    const bool isMenuCommand = import.command == LQBatchRenameFinderMenuCommand::hideMenu ||
                               import.command == LQBatchRenameFinderMenuCommand::showMenu;
    // The helper writes no hand-over for the menu commands (the store refuses them).
    if (requestID && m_environment.appGroupIdentifier && !isMenuCommand) {
        finderLog().logWith(LogLevel::notice, [&] { return "Consuming Finder command request " + requestID->uuidString(); });
        try {
            // The store removes the file once it has claimed it, whatever the outcome, and refuses a
            // record of another request.
            const LQBatchRenameFinderHandoffV1 record =
                m_environment.handoffs.readAndRemove(*requestID, *m_environment.appGroupIdentifier);
            import.command = record.command;
            import.paths = handoffPaths(record);
        } catch (const LQBatchRenameFinderHandoffError& error) {
            // An oversized selection ends the request here. The other errors are only logged and
            // fall through to the paths the URL itself carries.
            if (error.kind == LQBatchRenameFinderHandoffError::Case::tooManyItems) {
                consume(*requestID);
                finderLog().log(LogLevel::error, "Finder handoff refused: more items than one handoff holds");
                m_environment.alert.present(tooManyItemsNotice());
                return;
            }
            finderLog().log(LogLevel::error, "Finder App Group handoff unavailable; using directed URL fallback");
        } catch (const std::exception&) {
            finderLog().log(LogLevel::error, "Finder App Group handoff unavailable; using directed URL fallback");
        }
    }
    if (import.paths.empty()) {
        // Any local program can open a command URL: paths that came in it alone are imported only
        // once the user has selected them (or a folder holding them) in the authorization panel.
        for (std::string& path : LQBatchRenameFinderCommandURL::paths(url)) {
            // Relative paths are dropped, as they would depend on this process's working
            // directory.
            if (path.starts_with('/')) import.paths.push_back(std::move(path));
        }
        import.needsConfirmation = true;
    }

    // Has to come before the checks for empty paths: these commands act on no items and would
    // otherwise end in the alert that no items were received.
    if (import.command == LQBatchRenameFinderMenuCommand::hideMenu ||
        import.command == LQBatchRenameFinderMenuCommand::showMenu) {
        if (requestID) consume(*requestID);
        presentMainWindow();
        m_environment.settings.presentWithReloadedGrants();
        return;
    }
    if (import.paths.empty() && import.refusedNonUTF8 > 0) {
        // Every selected item was left out by the helper: nothing arrives, and the user is told why.
        if (requestID) consume(*requestID);
        finderLog().logWith(LogLevel::error, [&] {
            return "Finder command left no items; names not UTF-8 count=" + std::to_string(import.refusedNonUTF8);
        });
        m_environment.alert.present(refusedNamesAlert(import.refusedNonUTF8, std::size_t{0}));
        return;
    }
    routeImport(std::move(import));
}

void LQBatchRenameFinderIntake::consumeLatestFinderHandoff() {
    // Returns before reading, so a record that cannot be used yet stays in the store for a later
    // call.
    if (!m_ready || !m_environment.appGroupIdentifier) return;
    std::optional<LQBatchRenameFinderHandoffV1> record;
    try {
        record = m_environment.handoffs.readLatestAndRemove(*m_environment.appGroupIdentifier);
    } catch (const LQBatchRenameFinderHandoffError& error) {
        finderLog().log(LogLevel::error, "Finder latest handoff consumption failed");
        // Only the oversized selection is shown to the user; other failures go to the log alone.
        if (error.kind == LQBatchRenameFinderHandoffError::Case::tooManyItems) m_environment.alert.present(tooManyItemsNotice());
        return;
    } catch (const std::exception&) {
        finderLog().log(LogLevel::error, "Finder latest handoff consumption failed");
        return;
    }
    if (!record) return;
    // The request's own URL may have taken it up already.
    if (isConsumed(record->requestID)) return;
    presentMainWindow();
    // The final false marks the items as needing no confirmation: they came through the hand-over
    // store, unlike paths taken from a bare URL. A panel may still follow if the access check
    // fails.
    routeImport(Import{record->requestID, record->command, handoffPaths(*record), false});
}

// MARK: - Hand-over items

std::vector<std::string> LQBatchRenameFinderIntake::handoffPaths(const LQBatchRenameFinderHandoffV1& record) {
    // Copied because the persisted bookmarks are appended to it. The item numbers in the
    // diagnostics run over the joined list: with two bookmarks in the record and one persisted,
    // the persisted one is finder-item-3.
    std::vector<std::string> bookmarks = record.bookmarkData;
    if (m_environment.appGroupIdentifier) {
        const std::vector<std::string> persisted =
            m_environment.authorization.bookmarkData(record.itemPaths, *m_environment.appGroupIdentifier);
        if (!persisted.empty()) {
            finderLog().logWith(LogLevel::notice, [&] {
                return "Finder reused persisted authorization bookmarks count=" + std::to_string(persisted.size());
            });
        }
        bookmarks.insert(bookmarks.end(), persisted.begin(), persisted.end());
    }
    const std::vector<std::string> resolved =
        resolveBookmarks(bookmarks, record.requestID, finderDiagnosticOperation(record.command));
    // The original paths go in beside the resolved ones, so items whose bookmarks were dropped are
    // still known to the selection step.
    return LQBatchRenameFinderAuthorizedSelection::handoffURLs(record.itemPaths, resolved);
}

// Turns bookmarks into standardized, readable paths and reports the fate of each one. A bookmark
// that failed, is stale or points to something unreadable is left out and does not stop the
// others.
std::vector<std::string> LQBatchRenameFinderIntake::resolveBookmarks(const std::vector<std::string>& bookmarks,
                                                                     const std::optional<UUID>& requestID,
                                                                     RenameDiagnosticOperationV1 operation) {
    std::vector<std::string> accepted;
    if (bookmarks.empty()) return accepted;
    const std::vector<FinderBookmarkResolution> answers = m_environment.authorization.resolve(bookmarks);
    const auto emit = [&](RenameDiagnosticStageV1 stage, const std::string& item, RenameDiagnosticOutcomeV1 outcome,
                          std::optional<std::string_view> code = {}) {
        m_environment.diagnostics.emit(RenameDiagnosticEventV1(
            {.stage = stage,
             .requestID = requestID,
             .itemID = RenameDiagnosticItemIDV1::fromStableID(item),
             .operation = operation,
             .outcome = outcome,
             .errorCode = code ? std::optional(RenameDiagnosticErrorCodeV1::fromStableCode(*code)) : std::nullopt}));
    };
    for (std::size_t index = 0; index < bookmarks.size(); ++index) {
        const std::string item = "finder-item-" + std::to_string(index + 1);
        emit(RenameDiagnosticStageV1::bookmarkResolutionStarted, item, RenameDiagnosticOutcomeV1::started);
        // Answers are matched to bookmarks by position. A list shorter than the request yields a
        // default answer here instead of an index past its end.
        const FinderBookmarkResolution answer = index < answers.size() ? answers[index] : FinderBookmarkResolution{};
        if (answer.status == FinderBookmarkResolution::Status::failed) {
            emit(RenameDiagnosticStageV1::bookmarkResolutionFailed, item, RenameDiagnosticOutcomeV1::failed,
                 kBookmarkResolutionFailed);
            continue;
        }
        // Shares its stage with the failed case; the outcome, rejected instead of failed, and the
        // code tell the two apart.
        if (answer.status == FinderBookmarkResolution::Status::stale) {
            emit(RenameDiagnosticStageV1::bookmarkResolutionFailed, item, RenameDiagnosticOutcomeV1::rejected,
                 kBookmarkStale);
            continue;
        }
        emit(RenameDiagnosticStageV1::bookmarkResolutionCompleted, item, RenameDiagnosticOutcomeV1::succeeded);
        emit(RenameDiagnosticStageV1::securityScopeStarted, item, RenameDiagnosticOutcomeV1::started);
        // There is no access scope to start on Linux: a resolved item counts when it is readable.
        if (m_environment.access.isReadable(answer.path)) {
            emit(RenameDiagnosticStageV1::securityScopeCompleted, item, RenameDiagnosticOutcomeV1::accepted);
            accepted.push_back(standardizedPath(answer.path));
        } else {
            finderLog().log(LogLevel::error, "Finder bookmark resolved without readable access");
            emit(RenameDiagnosticStageV1::securityScopeFailed, item, RenameDiagnosticOutcomeV1::rejected,
                 kSecurityScopeDenied);
        }
    }
    // Can be shorter than `bookmarks`, so positions in the two lists must not be matched.
    return accepted;
}

// MARK: - Routing and grants

void LQBatchRenameFinderIntake::routeImport(Import import) {
    // The later steps depend on this check: finishImport(), presentPanel(),
    // completeAuthorization() and startImport() dereference the command and its rule without
    // testing them.
    if (!import.command || finderCommandRule(*import.command) == nullptr) {
        finderLog().log(LogLevel::error, "Finder command URL had no recognized action");
        tellRefusedNames(import);
        return;
    }
    if (import.paths.empty()) {
        finderLog().log(LogLevel::error, "Finder command URL resolved no items");
        // Told once: a later delivery of the same request is dropped.
        if (import.requestID) consume(*import.requestID);
        m_environment.alert.present(notice(kNoItemsMessage, std::string(kNoItemsAdvice)));
        return;
    }
    // From here on the request is taken up: a later delivery of it is dropped.
    if (import.requestID) consume(*import.requestID);
    emitEvent(RenameDiagnosticStageV1::finderHandoffReceived, import, RenameDiagnosticOutcomeV1::accepted, {},
              import.paths.size());
    // Grants may arrive after the command they belong to. With three items and two grants the
    // request is parked, and it goes on as soon as the third grant comes, or after grantWait with
    // whatever is there. Only one request can be parked; another that comes meanwhile proceeds at
    // once.
    if (grantedMatchCount(import.paths) < import.paths.size() && !m_pendingImport) {
        // For "/a", "/a", "/b" there are three paths but two distinct ones, and two grants are
        // enough to cover them. The number spares retainGrantedPaths() a full comparison while
        // fewer grants than that are held.
        std::unordered_set<std::string> distinct;
        for (const std::string& path : import.paths) distinct.insert(standardizedPath(path));
        m_pendingImportDistinctPaths = distinct.size();
        m_pendingImport = std::move(import);
        std::weak_ptr<int> alive = m_lifetime;
        m_pendingImportRetry = MainTaskHandle::postAfter(m_environment.mainExecutor, grantWait, [this, alive] {
            if (alive.expired() || !m_pendingImport) return;
            // Taken out of the slot before finishImport() runs, so the slot is free for the next
            // request by then.
            Import pending = std::move(*m_pendingImport);
            m_pendingImport.reset();
            finishImport(std::move(pending));
        });
        return;
    }
    finishImport(std::move(import));
}

// Holds granted paths for requests that are under way or still to come, within limits on path
// length, number of paths and total bytes. If the new grants complete the parked request, it goes
// on from here.
void LQBatchRenameFinderIntake::retainGrantedPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // New grants restart the release delay for the whole list, older grants included. An empty
    // call has returned already and leaves the running delay alone.
    m_pendingGrantRelease.cancel();
    for (const std::string& path : paths) {
        if (path.size() > maximumGrantedPathLength) {
            finderLog().log(LogLevel::error, "Finder grant refused: its path is longer than any the system takes");
            continue;
        }
        m_pendingGrantedPaths.push_back(path);
        // The byte total must match the list at all times: what is added here is subtracted again
        // wherever a path leaves the list.
        m_pendingGrantedBytes += path.size();
    }
    std::size_t dropped = 0;
    // Either limit alone is enough to drop grants, oldest first. The loop ends at the latest with
    // an empty list, where the count and the total are both 0.
    while (m_pendingGrantedPaths.size() > maximumGrantedPaths || m_pendingGrantedBytes > maximumGrantedPathBytes) {
        m_pendingGrantedBytes -= m_pendingGrantedPaths.front().size();
        m_pendingGrantedPaths.pop_front();
        ++dropped;
    }
    if (dropped > 0) {
        finderLog().logWith(LogLevel::notice,
                            [&] { return "Finder grants over the limit; oldest forgotten count=" + std::to_string(dropped); });
    }
    std::weak_ptr<int> alive = m_lifetime;
    m_pendingGrantRelease = MainTaskHandle::postAfter(m_environment.mainExecutor, grantRelease, [this, alive] {
        if (alive.expired()) return;
        releaseGrants();
    });
    // The pending import is covered only when the grants are at least as many as its distinct
    // items: a long selection is not compared again for every grant that arrives.
    if (m_pendingImport && m_pendingGrantedPaths.size() >= m_pendingImportDistinctPaths &&
        grantedMatchCount(m_pendingImport->paths) == m_pendingImport->paths.size()) {
        // Cancelled before the slot is emptied: a retry left running could find a later request
        // parked there and end its wait too early.
        m_pendingImportRetry.cancel();
        Import pending = std::move(*m_pendingImport);
        m_pendingImport.reset();
        finishImport(std::move(pending));
    }
}

// Counts items that have a grant, not grants: with "/a" granted, the items "/a", "/a", "/b" give
// 2. Both sides are standardized, so different spellings of a path match. The grants stay in the
// list.
std::size_t LQBatchRenameFinderIntake::grantedMatchCount(const std::vector<std::string>& paths) const {
    if (m_pendingGrantedPaths.empty()) return 0;
    std::unordered_set<std::string> granted;
    granted.reserve(m_pendingGrantedPaths.size());
    for (const std::string& path : m_pendingGrantedPaths) granted.insert(standardizedPath(path));
    std::size_t count = 0;
    for (const std::string& path : paths) count += granted.contains(standardizedPath(path)) ? 1 : 0;
    return count;
}

// Answers one path per item in the same order, using the grant's own spelling where one matches,
// and removes the grants it used. With items "/a", "/a" and a single grant for "/a", the first
// item takes the grant and the second keeps its own path.
std::vector<std::string> LQBatchRenameFinderIntake::pathsPreferringGrants(const std::vector<std::string>& paths) {
    if (m_pendingGrantedPaths.empty()) return paths;
    // The positions of the held grants by standardized path, oldest first: each item takes the
    // oldest grant of its path that no earlier item took.
    std::unordered_map<std::string, std::deque<std::size_t>> positions;
    positions.reserve(m_pendingGrantedPaths.size());
    for (std::size_t index = 0; index < m_pendingGrantedPaths.size(); ++index) {
        positions[standardizedPath(m_pendingGrantedPaths[index])].push_back(index);
    }
    // Used grants are only marked during the loop. `positions` holds indexes into the list, which
    // would shift if entries were erased on the way.
    std::vector<bool> taken(m_pendingGrantedPaths.size(), false);
    bool anyTaken = false;
    std::vector<std::string> preferred;
    preferred.reserve(paths.size());
    for (const std::string& path : paths) {
        const auto found = positions.find(standardizedPath(path));
        if (found == positions.end() || found->second.empty()) {
            preferred.push_back(path);
            continue;
        }
        const std::size_t index = found->second.front();
        found->second.pop_front();
        taken[index] = true;
        anyTaken = true;
        // Must precede the move in the next line, after which the string's size can no longer be
        // relied on.
        m_pendingGrantedBytes -= m_pendingGrantedPaths[index].size();
        preferred.push_back(std::move(m_pendingGrantedPaths[index]));
    }
    // The used entries have been moved from, so the list is rebuilt from the untouched ones,
    // oldest first as before.
    if (anyTaken) {
        std::deque<std::string> remaining;
        for (std::size_t index = 0; index < m_pendingGrantedPaths.size(); ++index) {
            if (!taken[index]) remaining.push_back(std::move(m_pendingGrantedPaths[index]));
        }
        m_pendingGrantedPaths = std::move(remaining);
    }
    return preferred;
}

// Clears the whole list, not only the paths one request used. The delay is cancelled as well,
// since nothing is left for it to release.
void LQBatchRenameFinderIntake::releaseGrants() {
    // Nothing else to stop on Linux: there is no access scope to end.
    m_pendingGrantRelease.cancel();
    m_pendingGrantedPaths.clear();
    m_pendingGrantedBytes = 0;
}

// MARK: - Access check

void LQBatchRenameFinderIntake::finishImport(Import import) {
    import.paths = pathsPreferringGrants(import.paths);
    // Stands ahead of the existence, lock and access checks, so none of them runs on paths that
    // came in a URL alone. After the panel, completeAuthorization() makes its own checks and
    // passes the items straight to applyImport().
    if (import.needsConfirmation) {
        finderLog().logWith(LogLevel::notice, [&] {
            return "Finder command items came without a handoff; asking the user to select them for " +
                   commandName(import.command);
        });
        releaseGrants();
        requestAuthorization(std::move(import));
        return;
    }
    // Items that are not there are left out and named, never taken for a permission problem.
    std::vector<std::string> present;
    // Both lists keep the order of the selection. The loop moves the strings out, so import.paths
    // has to be replaced afterwards.
    for (std::string& path : import.paths) {
        (m_environment.access.exists(path) ? present : import.missing).push_back(std::move(path));
    }
    import.paths = std::move(present);
    if (!import.missing.empty()) {
        finderLog().logWith(LogLevel::notice,
                            [&] { return "Finder items not found count=" + std::to_string(import.missing.size()); });
    }
    if (import.paths.empty()) {
        releaseGrants();
        // routeImport() has normally marked the id by now; a repeated consume() changes nothing.
        if (import.requestID) consume(*import.requestID);
        presentWithRefusedNames(import, missingItemsAlert(import.missing, std::size_t{0}));
        return;
    }
    const std::size_t count = import.paths.size();
    m_environment.diagnostics.emit(RenameDiagnosticEventV1(
        {.stage = RenameDiagnosticStageV1::finderAccessPreflightStarted,
         .requestID = import.requestID,
         .operation = finderDiagnosticOperation(import.command),
         .outcome = RenameDiagnosticOutcomeV1::started,
         .counts = RenameDiagnosticCountsV1(static_cast<std::int64_t>(count), 0, 0, 0, 0, 0,
                                            static_cast<std::int64_t>(count))}));
    // The dereference holds because routeImport() lets only commands with a rule through.
    const FinderCommandRule& rule = *finderCommandRule(*import.command);
    // Locked items are left out and named; the rest of the hand-over goes on.
    if (const LockedItems locked = lockedItems(rule, import.paths, m_environment.access); !locked.items.empty()) {
        std::vector<std::string> kept;
        for (const std::string& path : import.paths) {
            // Compared by path text, so every entry that repeats a locked path is left out too.
            if (std::find(locked.items.begin(), locked.items.end(), path) == locked.items.end()) kept.push_back(path);
        }
        finderLog().logWith(LogLevel::notice, [&] {
            return "Finder items locked against change left out count=" + std::to_string(locked.items.size()) +
                   " kept=" + std::to_string(kept.size());
        });
        m_environment.alert.present(lockedAlert(rule, locked, kept.size()));
        // Ends without a panel, because choosing the items again cannot lift the attribute. A
        // partly locked selection goes on with the rest.
        if (kept.empty()) {
            emitEvent(RenameDiagnosticStageV1::finderAccessPreflightCompleted, import,
                      RenameDiagnosticOutcomeV1::rejected, kPermissionDenied);
            releaseGrants();
            return;
        }
        import.paths = std::move(kept);
    }
    // Missing access is not yet a refusal: the user gets the chance to pick the items, or a folder
    // holding them, in the panel.
    if (const std::optional<std::string_view> reason = accessFailure(rule, import.paths, m_environment.access)) {
        emitEvent(RenameDiagnosticStageV1::finderAccessPreflightCompleted, import, RenameDiagnosticOutcomeV1::rejected,
                  reason);
        finderLog().logWith(LogLevel::notice, [&] {
            return "Finder access preflight requires user selection for " + commandName(import.command) +
                   " (reason=" + std::string(*reason) + ")";
        });
        releaseGrants();
        requestAuthorization(std::move(import));
        return;
    }
    emitEvent(RenameDiagnosticStageV1::finderAccessPreflightCompleted, import, RenameDiagnosticOutcomeV1::accepted, {},
              count);
    // Sent although no panel was shown, so requests that already had access also report a
    // completed authorization.
    emitEvent(RenameDiagnosticStageV1::finderAuthorizationCompleted, import, RenameDiagnosticOutcomeV1::accepted);
    applyImport(std::move(import));
}

// MARK: - Authorization

void LQBatchRenameFinderIntake::requestAuthorization(Import import) {
    // The window is brought up first, because the panel can open only on an existing one.
    presentMainWindow();
    // Sent when the panel is asked for, also if the request then has to queue. presentPanel() does
    // not send it, so a queued request is not reported twice.
    emitEvent(RenameDiagnosticStageV1::finderAuthorizationRequested, import, RenameDiagnosticOutcomeV1::started);
    if (m_panelVisible) {
        // One panel at a time: this request waits for the open one to close.
        if (m_awaitingPanel.size() >= maximumCommandsAwaitingPanel) {
            finderLog().log(LogLevel::error, "Finder authorization queue full; oldest waiting request dropped");
            // Makes room before the new request is added, which keeps the queue within its limit.
            // The user is told, because the dropped request will get no panel.
            m_awaitingPanel.pop_front();
            m_environment.alert.present(notice(kRequestDroppedMessage, std::string(kRequestDroppedAdvice)));
        }
        finderLog().log(LogLevel::notice, "Finder authorization panel is already visible; request queued");
        m_awaitingPanel.push_back(std::move(import));
        return;
    }
    presentPanel(std::move(import));
}

// Expects that no panel is open; both callers check m_panelVisible first. The request is copied
// into the completion, which may run long after this method has returned.
void LQBatchRenameFinderIntake::presentPanel(Import import) {
    const FinderAuthorizationPanelRequest request = panelRequest(*import.command, import.paths);
    std::weak_ptr<int> alive = m_lifetime;
    // Set before present(): if the completion ran inside that call, setting the flag afterwards
    // would leave it true with no panel open, and later requests would queue for nothing.
    m_panelVisible = true;
    const bool shown = m_environment.panel.present(
        request, [this, alive, import](std::optional<std::vector<std::string>> selection) {
            if (alive.expired()) return;
            completeAuthorization(import, std::move(selection));
        });
    // The completion will not come, so the flag is taken back here.
    if (!shown) {
        m_panelVisible = false;
        finderLog().log(LogLevel::error, "Could not present Finder authorization without a home window");
        m_environment.alert.present(notice(kPanelUnavailableMessage, std::string(kPanelUnavailableAdvice)));
    }
}

void LQBatchRenameFinderIntake::presentNextAwaitingPanel() {
    // Checked again because another request may have opened a panel since this step was posted.
    // Closing that panel posts the step anew, so the waiting request is not lost.
    if (m_panelVisible || m_awaitingPanel.empty()) return;
    Import next = std::move(m_awaitingPanel.front());
    m_awaitingPanel.pop_front();
    presentMainWindow();
    presentPanel(std::move(next));
}

// Handles the panel's answer. nullopt means cancelled. Otherwise the chosen paths must be
// readable, must cover the original items and must give the access the command needs; the first of
// these to fail becomes the reason reported.
void LQBatchRenameFinderIntake::completeAuthorization(const Import& import,
                                                      std::optional<std::vector<std::string>> selection) {
    m_panelVisible = false;
    // Whatever this answer leads to, a request that waited for the panel comes next, once the
    // panel that answered has gone.
    if (!m_awaitingPanel.empty()) {
        std::weak_ptr<int> alive = m_lifetime;
        m_environment.mainExecutor.post([this, alive] {
            if (alive.expired()) return;
            presentNextAwaitingPanel();
        });
    }
    if (!selection) {
        finderLog().log(LogLevel::notice, "User cancelled Finder item authorization");
        emitEvent(RenameDiagnosticStageV1::finderAuthorizationCompleted, import, RenameDiagnosticOutcomeV1::cancelled,
                  kUserCancelled);
        // Cancelling is the user's own decision and brings no access alert, but items already left
        // out for their names are still reported.
        tellRefusedNames(import);
        return;
    }

    // Unreadable choices are reported and skipped. The rest may still suffice, for instance when
    // one readable folder holds the whole selection.
    std::vector<std::string> granted;
    for (std::size_t index = 0; index < selection->size(); ++index) {
        const std::string item = "finder-auth-item-" + std::to_string(index + 1);
        const std::string path = standardizedPath((*selection)[index]);
        emitEvent(RenameDiagnosticStageV1::securityScopeStarted, import, RenameDiagnosticOutcomeV1::started, {}, {}, item);
        if (m_environment.access.isReadable(path)) {
            emitEvent(RenameDiagnosticStageV1::securityScopeCompleted, import, RenameDiagnosticOutcomeV1::accepted, {}, {},
                      item);
            granted.push_back(path);
        } else {
            finderLog().log(LogLevel::error, "User-selected Finder item remained unreadable");
            emitEvent(RenameDiagnosticStageV1::securityScopeFailed, import, RenameDiagnosticOutcomeV1::rejected,
                      kSecurityScopeDenied, {}, item);
        }
    }

    // Refers to one of the constant codes above, so the view stays valid after `failure` has gone
    // out of scope.
    std::string_view reason;
    std::optional<std::vector<std::string>> covered;
    // The order of the branches matters: `covered` is assigned inside the second condition, and
    // the third dereferences it only once it is known to hold a value.
    if (granted.empty()) {
        finderLog().log(LogLevel::error, "System panel returned no readable Finder items");
        reason = kAuthorizationUnreadable;
    } else if (!(covered = LQBatchRenameFinderAuthorizedSelection::importURLs(import.paths, granted))) {
        finderLog().log(LogLevel::error, "Finder authorization did not cover the original selection");
        reason = kDoesNotCover;
    } else if (const std::optional<std::string_view> failure =
                   accessFailure(*finderCommandRule(*import.command), *covered, m_environment.access)) {
        finderLog().logWith(LogLevel::error, [&] {
            return "Finder authorization did not provide required access for " + commandName(import.command) +
                   " (reason=" + std::string(*failure) + ")";
        });
        emitEvent(RenameDiagnosticStageV1::finderAccessPreflightCompleted, import, RenameDiagnosticOutcomeV1::rejected,
                  failure);
        reason = *failure;
    }
    if (!reason.empty()) {
        emitEvent(RenameDiagnosticStageV1::finderAuthorizationCompleted, import, RenameDiagnosticOutcomeV1::rejected,
                  reason);
        FinderPermissionAlert alert = permissionAlert(*import.command);
        if (import.refusedNonUTF8 > 0) {
            // One alert says both: the items left out and the access that is missing.
            const FinderPermissionAlert refused = refusedNamesAlert(import.refusedNonUTF8, std::nullopt);
            alert.informativeText += "\n\n" + refused.message + "：" + refused.informativeText;
        }
        if (!import.missing.empty()) {
            const FinderPermissionAlert missing = missingItemsAlert(import.missing, std::nullopt);
            alert.informativeText += "\n\n" + missing.message + "：" + missing.informativeText;
        }
        m_environment.alert.present(alert);
        releaseGrants();
        return;
    }

    if (m_environment.appGroupIdentifier) {
        // Saves what the user chose, not the items derived from it. If a parent folder was picked,
        // the folder is stored, and handoffPaths() asks for stored bookmarks again at later
        // hand-overs.
        const long stored = m_environment.authorization.save(granted, *m_environment.appGroupIdentifier);
        finderLog().logWith(LogLevel::notice,
                            [&] { return "Finder authorization bookmarks persisted count=" + std::to_string(stored); });
    }
    emitEvent(RenameDiagnosticStageV1::finderAuthorizationCompleted, import, RenameDiagnosticOutcomeV1::accepted, {},
              covered->size());
    // The false clears the need for confirmation, which the panel has just met. The refused count
    // and the missing items travel along so that startImport() can still name them.
    applyImport(Import{import.requestID, import.command, std::move(*covered), false, import.refusedNonUTF8, import.missing});
}

// MARK: - Import

void LQBatchRenameFinderIntake::applyImport(Import import) {
    // Requests that passed the access check and those that came through the panel meet here, so
    // the rule is looked up and tested once more.
    const FinderCommandRule* rule = import.command ? finderCommandRule(*import.command) : nullptr;
    if (rule == nullptr) {
        releaseGrants();
        tellRefusedNames(import);
        return;
    }
    if (import.paths.empty()) {
        finderLog().log(LogLevel::error, "Finder command URL resolved no readable items");
        releaseGrants();
        // Told once: a later delivery of the same request is dropped.
        if (import.requestID) consume(*import.requestID);
        presentWithRefusedNames(import, notice(kNoItemsMessage, std::string(kNoItemsAdvice)));
        return;
    }
    std::vector<std::string> kept;
    for (const std::string& path : import.paths) {
        // Commands open to files keep everything. For the others a trailing slash is taken as
        // proof of a folder without asking the file system; a file in a mixed selection is dropped
        // while the folders go on.
        if (!rule->foldersOnly || path.ends_with('/') || m_environment.access.isDirectory(path) == true) kept.push_back(path);
    }
    if (kept.empty()) {
        finderLog().logWith(LogLevel::error, [&] {
            return "Finder request resolved " + std::to_string(import.paths.size()) +
                   " URLs but none matched command " + commandName(import.command);
        });
        releaseGrants();
        if (import.requestID) consume(*import.requestID);
        // Gives the number of items before the filter, as the text tells the user how many were
        // selected and `kept` is empty here.
        presentWithRefusedNames(import, notice(kNoFoldersMessage, std::string(kNoFoldersAdviceBefore) +
                                                                  std::to_string(import.paths.size()) +
                                                                  std::string(kNoFoldersAdviceAfter)));
        return;
    }
    if (import.requestID) consume(*import.requestID);
    import.paths = std::move(kept);
    presentMainWindow();
    if (m_environment.workbench.isBusy()) {
        // A batch (or an import) runs: the newest request waits for it to end instead of being
        // added to a list the batch is working on.
        finderLog().logWith(LogLevel::notice, [&] {
            return std::string(m_heldImport ? "Finder import replaces the held import for " : "Finder import held for ") +
                   commandName(import.command) + " until the workbench is idle";
        });
        // There is one slot, so a newer request replaces the one held. The grants can go now,
        // because the held request already carries its final paths.
        m_heldImport = std::move(import);
        releaseGrants();
        std::weak_ptr<int> alive = m_lifetime;
        m_environment.workbench.notifyWhenIdle([this, alive] {
            if (alive.expired()) return;
            applyHeldImport();
        });
        return;
    }
    startImport(import);
}

void LQBatchRenameFinderIntake::applyHeldImport() {
    // A replaced request leaves its own idle notice behind, so this can run more than once for one
    // held import. The first run takes it and the later ones find the slot empty.
    if (!m_heldImport) return;
    // Other work may have started between the notice and this call; the import then waits for the
    // next idle moment.
    if (m_environment.workbench.isBusy()) {
        std::weak_ptr<int> alive = m_lifetime;
        m_environment.workbench.notifyWhenIdle([this, alive] {
            if (alive.expired()) return;
            applyHeldImport();
        });
        return;
    }
    // The slot is emptied before the import starts, so a request arriving from then on can be held
    // without being overwritten.
    const Import held = std::move(*m_heldImport);
    m_heldImport.reset();
    startImport(held);
}

// Replaces what the workbench holds with the items of the request. Callers make sure the workbench
// is idle, since clearing would pull the list from under a running batch.
void LQBatchRenameFinderIntake::startImport(const Import& import) {
    const FinderCommandRule& rule = *finderCommandRule(*import.command);
    // The order counts: the feature is chosen and the old list cleared before the new items go in,
    // as a later clear() would remove them again.
    m_environment.workbench.switchFeature(rule.feature);
    m_environment.workbench.clear();
    // The count and the command name are copied for the completion, which must not depend on
    // `import`, a reference that may be gone by then.
    const std::size_t count = import.paths.size();
    const std::string command = commandName(import.command);
    std::weak_ptr<int> alive = m_lifetime;
    m_environment.workbench.addURLsWithProgress(import.paths, [this, alive, count, command] {
        finderLog().logWith(LogLevel::notice,
                            [&] { return "Imported " + std::to_string(count) + " Finder items for " + command; });
        // The log line above needs nothing from the intake, but releaseGrants() does, so the check
        // stands between them.
        if (alive.expired()) return;
        releaseGrants();
    });
    if (!import.missing.empty()) {
        // The rest of the selection arrives in the workbench, and the window names what was not found.
        FinderPermissionAlert alert = missingItemsAlert(import.missing, count);
        if (import.refusedNonUTF8 > 0) {
            // nullopt, because the missing-items text already gives the number imported. With 2
            // missing, 1 refused and 5 added, the 5 appears once in the combined alert.
            const FinderPermissionAlert refused = refusedNamesAlert(import.refusedNonUTF8, std::nullopt);
            alert.informativeText += "\n\n" + refused.message + "：" + refused.informativeText;
        }
        m_environment.alert.present(alert);
    } else if (import.refusedNonUTF8 > 0) {
        // The rest of the selection arrives in the workbench, and the window says what was left out.
        finderLog().logWith(LogLevel::notice, [&] {
            return "Finder items left out for names that are not UTF-8 count=" + std::to_string(import.refusedNonUTF8);
        });
        m_environment.alert.present(refusedNamesAlert(import.refusedNonUTF8, count));
    }
}

// MARK: - Requests and diagnostics

void LQBatchRenameFinderIntake::consume(const UUID& requestID) {
    // An id already known is not added to the order list again, so set and list hold the same ids,
    // each once.
    if (!m_consumed.insert(requestID).second) return;
    m_consumedOrder.push_back(requestID);
    // Only the newest rememberedRequests ids are kept. The oldest leaves the set and the list
    // together, and a delivery of that request would then be treated as new.
    if (m_consumedOrder.size() > rememberedRequests) {
        m_consumed.erase(m_consumedOrder.front());
        m_consumedOrder.pop_front();
    }
}

// Fills in the request id and the operation from `import`, so events of one request can be
// matched. Arguments left out stay empty in the event: `itemID` is for single items, while
// `counted` reports a whole selection as succeeded.
void LQBatchRenameFinderIntake::emitEvent(RenameDiagnosticStageV1 stage, const Import& import,
                                          RenameDiagnosticOutcomeV1 outcome, std::optional<std::string_view> errorCode,
                                          std::optional<std::size_t> counted, std::optional<std::string> itemID) const {
    m_environment.diagnostics.emit(RenameDiagnosticEventV1(
        {.stage = stage,
         .requestID = import.requestID,
         .itemID = itemID ? std::optional(RenameDiagnosticItemIDV1::fromStableID(*itemID)) : std::nullopt,
         .operation = finderDiagnosticOperation(import.command),
         .outcome = outcome,
         .errorCode = errorCode ? std::optional(RenameDiagnosticErrorCodeV1::fromStableCode(*errorCode)) : std::nullopt,
         .counts = counted ? std::optional(allSucceeded(*counted)) : std::nullopt}));
}

} // namespace LQBatchRename
