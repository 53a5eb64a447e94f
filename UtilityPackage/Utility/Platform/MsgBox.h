#pragma once

#include <string>
#include <vector>

namespace Utility {

enum class MsgBoxStyle { informational, critical };

// One modal alert with the application's logo: the title as its message text, the message as its
// informative text, one button "确定", the image "AppLogo" of the application's resources (the
// application's icon when there is none) and the modal-panel window level.
struct MsgBoxAlert {
    static constexpr int modalPanelWindowLevel = 8;

    std::string title;
    std::string message;
    MsgBoxStyle style = MsgBoxStyle::informational;
    std::vector<std::string> buttons{"确定"};
    std::string iconName = "AppLogo";
    int windowLevel = modalPanelWindowLevel;

    friend bool operator==(const MsgBoxAlert&, const MsgBoxAlert&) = default;
};

// Port: shows alerts. The views fill it: activate the application, run the alert modally and
// answer its response (callers may ignore it).
class MsgBox {
public:
    virtual ~MsgBox() = default;

    virtual int runModal(const MsgBoxAlert& alert) = 0;

    int show(std::string title, std::string message) {
        return runModal({std::move(title), std::move(message), MsgBoxStyle::informational});
    }
    int showError(std::string title, std::string message) {
        return runModal({std::move(title), std::move(message), MsgBoxStyle::critical});
    }
};

} // namespace Utility
