#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateStateReadable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {

class StartupConfigStore;

// The update prompt's card, without a toolkit: what it shows for the shell's update state and what
// its controls do. The card offers the new version; once the user accepts, it follows the
// installation (progress, status, percentage) and shows how it ends. It only reads and acts: it
// observes the update state, starts the installation through the shell action `performUpdate`,
// records the choice not to be reminded soon in the start-up store, and closes itself through
// `dismiss`. It never cancels a running installation.
//
// Main-executor only. The view observes the model and rebuilds the card's content whenever
// stateRevision() changes.
class UpdatePromptViewModel {
public:
    // The update state's process state chooses the title and the action area.
    enum class Phase {
        offer,      // `available`: the offer and its buttons
        installing, // any state in progress: the progress area, no buttons
        failed,     // `failed`: the message and "关闭"
    };
    enum class ButtonKind { primary, secondary };
    enum class KeyboardShortcut { none, defaultAction /* Return */, cancelAction /* Escape */ };
    enum class ButtonAction { updateNow, later, close };
    struct Button {
        std::string title;
        ButtonKind kind;
        KeyboardShortcut shortcut;
        ButtonAction action;

        friend bool operator==(const Button&, const Button&) = default;
    };

    // The title's texts: one part, or in the offer two parts in two colours shown as one line.
    struct Title {
        std::string text;       // "检测到新版本！", "版本更新中" or "更新失败"
        std::string secondText; // " 是否更新？" in the offer (its leading blank included), else empty

        friend bool operator==(const Title&, const Title&) = default;
    };

    static constexpr const char* kFallbackMemo = "发现新版本，请立即更新。";
    static constexpr const char* kFallbackFailureMessage = "更新时出现错误，请稍后重试。";

    // `updateState` and `reminderStore` (may be null: the choice is then not recorded) must
    // outlive the model; `dismiss` closes the prompt. The checkbox starts unticked.
    UpdatePromptViewModel(UtilityConfiguration configuration, UtilityUpdateStateReadable& updateState,
                          UtilityShellActions actions, StartupConfigStore* reminderStore, std::function<void()> dismiss,
                          LQBatchRename::MainExecutor& mainExecutor, const LQBatchRename::Clock& clock);
    ~UpdatePromptViewModel();
    UpdatePromptViewModel(const UpdatePromptViewModel&) = delete;
    UpdatePromptViewModel& operator=(const UpdatePromptViewModel&) = delete;

    // ---- What the card shows

    // The state's prompt information, or when it has none: the state's latest version (else the
    // application's marketing version), the fallback memo, no size, not mandatory.
    UtilityUpdatePromptInfo prompt() const;
    // The identity row: the application's display name and its logo (absent: the symbol "app").
    const std::string& displayName() const;
    const std::optional<ImageSource>& logo() const;

    Phase phase() const;
    Title title() const;
    // "V" followed by the prompt's version.
    std::string versionText() const;
    // The prompt's size text; absent when empty (the version line then has one item).
    std::optional<std::string> fileSizeText() const;
    // The prompt's memo, or the fallback memo when it is empty.
    std::string memoText() const;

    // The failure message of the failed phase, or the fallback when it is empty; empty otherwise.
    std::string failureMessage() const;
    // The checkbox "近期不再提醒": shown only in the offer of an optional update.
    bool showsReminderToggle() const;
    bool noReminderRecently() const;
    void setNoReminderRecently(bool ticked);
    // The action area's buttons, leading to trailing: the offer "下次再说" (optional updates only)
    // and "立即更新"; the failure "关闭"; none while installing.
    std::vector<Button> buttons() const;

    // The status line of the progress area ("正在下载更新..." ...), by process state.
    std::string progressStatusText() const;
    // The overall fraction of the process state (0...1).
    double progress() const;
    // The whole-number percentage, truncated (a fraction short of a whole percent only by binary
    // rounding counts as that percent), followed by "%": "45%". A progress that is not a finite
    // number shows "0%".
    std::string percentText() const;
    // The fill's width in a bar `availableWidth` wide: width × progress, at least the bar's
    // height, so that 0 still shows a dot (as does a progress that is not a finite number).
    static double progressFillWidth(double availableWidth, double progress);

    // Renewed after every change of the update state: the card's content is rebuilt from it.
    std::uint64_t stateRevision() const;
    // The view's registration for "the card changed" (a new revision or the checkbox).
    [[nodiscard]] UtilityObservationToken observe(std::function<void()> observer);

    // ---- What the controls do

    // "立即更新": starts the installation (the shell action `performUpdate`, in a task of its own
    // on the main executor). The prompt stays open and follows the update state.
    void updateNow();
    // "下次再说": records the current time as the last time an optional update was put off, when
    // the checkbox is ticked and there is a store; then closes the prompt.
    void later();
    // "关闭": closes the prompt.
    void close();
    // The keyboard: Return triggers the button with the default-action shortcut and Escape the one
    // with the cancel-action shortcut; without such a button the key does nothing. False when the
    // key did nothing.
    bool pressReturn();
    bool pressEscape();
    // A button's action by its kind.
    void press(ButtonAction action);

    // The text of a status line for any process state.
    static std::string progressStatusText(const UtilityUpdateProcessState& state);

private:
    struct Shared;
    static void refresh(Shared& shared);
    bool trigger(KeyboardShortcut shortcut);

    std::shared_ptr<Shared> m_shared;
    UtilityObservationToken m_stateObservation;
};

} // namespace Utility
