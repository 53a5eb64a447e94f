#pragma once

// A status area in memory: it records what the manager asks of its icons and panels in one event
// log (shared with the application and the hooks), keeps the latest menu and click handler, and
// lets a test click the icon, pick a menu entry or turn the appearance.

#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityApplicationActivating.h"
#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Utility::TrayTesting {

struct Events {
    std::vector<std::string> list;
    void add(std::string event) { list.push_back(std::move(event)); }
    std::vector<std::string> take() { return std::exchange(list, {}); }
};

// The content a host's builder hands over; `label` tells the made contents apart.
class LabelledPanelContent final : public UtilityTrayPanelContent {
public:
    explicit LabelledPanelContent(std::string label) : label(std::move(label)) {}
    std::string label;
};

class FakeStatusPanel final : public UtilityStatusPanel {
public:
    FakeStatusPanel(Events& events, UtilitySize size) : size(size), m_events(events) {}
    ~FakeStatusPanel() override { m_events.add("panel.destroyed"); }

    bool isShown() const override { return shown; }
    void close() override {
        if (!shown) return;
        shown = false;
        m_events.add("panel.close");
    }
    bool setContent(UtilityTrayPanelHandle handle) override {
        auto* labelled = dynamic_cast<LabelledPanelContent*>(handle.get());
        if (!labelled) return false;
        content = labelled->label;
        m_events.add("panel.content " + labelled->label);
        return true;
    }
    void showBelowIcon() override {
        shown = true;
        m_events.add("panel.show");
    }

    UtilitySize size;
    std::optional<std::string> content;
    bool shown = false;

private:
    Events& m_events;
};

class FakeStatusItem final : public UtilityStatusItem {
public:
    FakeStatusItem(Events& events, bool button, UtilityStatusBarAppearance appearance)
        : currentAppearance(appearance), m_events(events), m_button(button) {}
    ~FakeStatusItem() override { m_events.add("item.removed"); }

    bool hasButton() const override { return m_button; }
    void setIdentifier(const std::string& value) override { identifier = value; }
    UtilityStatusBarAppearance appearance() const override { return currentAppearance; }
    bool setImage(const ImageSource& source, UtilityStatusBarAppearance appearance, double pointSize) override {
        const bool resolves = source.kind() == ImageSource::Case::systemSymbolName || source.value().find("missing") ==
                                                                                            std::string::npos;
        m_events.add(std::string(resolves ? "image " : "image refused ") + source.value() +
                     (appearance == UtilityStatusBarAppearance::dark ? " dark " : " light ") +
                     std::to_string(static_cast<int>(pointSize)));
        if (resolves) image = source;
        return resolves;
    }
    UtilityObservationToken observeAppearance(std::function<void()> onChange) override {
        return appearanceObservers.add([onChange = std::move(onChange)](const int&) { onChange(); });
    }
    void setMenu(std::optional<TrayMenu> value) override {
        m_events.add(value ? "menu.set" : "menu.removed");
        menu = std::move(value);
    }
    void setClickHandler(std::function<void(UtilityStatusItemClick)> handler) override {
        clickHandler = std::move(handler);
    }
    std::unique_ptr<UtilityStatusPanel> makePanel(UtilitySize contentSize) override {
        m_events.add("panel.made");
        auto made = std::make_unique<FakeStatusPanel>(m_events, contentSize);
        panel = made.get();
        return made;
    }

    // The user's side.
    // Like the desktop, the handler may replace itself or remove the icon while it runs.
    void click(UtilityStatusItemClick which) {
        const auto handler = clickHandler;
        if (handler) handler(which);
    }
    void turn(UtilityStatusBarAppearance appearance) {
        currentAppearance = appearance;
        appearanceObservers.notify(0);
    }
    // Picks the menu entry with `title`; false when there is none.
    bool pick(const std::string& title) {
        if (!menu) return false;
        for (const TrayMenuEntry& entry : *menu) {
            if (entry.kind == TrayMenuEntry::Kind::entry && entry.title == title) {
                entry.action();
                return true;
            }
        }
        return false;
    }

    std::string identifier;
    std::optional<ImageSource> image;
    std::optional<TrayMenu> menu;
    std::function<void(UtilityStatusItemClick)> clickHandler;
    UtilityStatusBarAppearance currentAppearance;
    UtilityObserverList<int> appearanceObservers;
    FakeStatusPanel* panel = nullptr;

private:
    Events& m_events;
    bool m_button;
};

class FakeStatusBar final : public UtilityStatusBar {
public:
    explicit FakeStatusBar(Events& events) : m_events(events) {}

    std::unique_ptr<UtilityStatusItem> makeStatusItem() override {
        m_events.add("item.made");
        ++itemsMade;
        auto made = std::make_unique<FakeStatusItem>(m_events, itemsHaveButtons, appearance);
        item = made.get();
        return made;
    }
    bool isAvailable() const override { return hostRunning; }

    bool hostRunning = true;
    bool itemsHaveButtons = true;
    UtilityStatusBarAppearance appearance = UtilityStatusBarAppearance::light;
    int itemsMade = 0;
    // The latest icon; dangling once the manager removed it (tests check "item.removed" first).
    FakeStatusItem* item = nullptr;

private:
    Events& m_events;
};

class FakeActivation final : public UtilityApplicationActivating {
public:
    explicit FakeActivation(Events& events) : m_events(events) {}
    void setActivationPolicy(UtilityActivationPolicy) override { m_events.add("policy"); }
    void activateIgnoringOtherApps() override { m_events.add("activate"); }

private:
    Events& m_events;
};

class FakeBrowser final : public UtilityBrowser {
public:
    explicit FakeBrowser(Events& events) : m_events(events) {}
    bool open(const std::string& url, std::string_view source) override {
        m_events.add("browser " + url + " " + std::string(source));
        return true;
    }
    void openAsync(const std::string& url, std::string_view source, std::function<void(bool)> completion) override {
        open(url, source);
        if (completion) completion(true);
    }

private:
    Events& m_events;
};

} // namespace Utility::TrayTesting
