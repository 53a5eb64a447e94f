#pragma once

#include <optional>
#include <string>

namespace LQBatchRename {

// The transient whole-name selection of a name shown read-only in the task list (Qt-free). A first
// click selects the whole name; a click on the same name while it is selected clears it; a click
// on another name moves the selection there. Scrolling, a drag, a click elsewhere and a change of
// the selected name's text clear it. Copying takes the name's source text, never the form wrapped
// for display (which has U+2028 between its lines).
class WorkspaceNameSelection {
public:
    // Which name: the row's identifier and the model column that shows it.
    struct Key {
        std::string rowID;
        int column = -1;
        friend bool operator==(const Key&, const Key&) = default;
    };

    enum class ClickOutcome { selected, cleared };

    // A click on the name at `key` whose source text is `source`. An empty name selects nothing
    // and answers `cleared`.
    ClickOutcome click(const Key& key, std::string source);
    // Clears the selection; true when something was selected.
    bool clear();
    // The text of the name at `key` is now `source`: a changed text of the selected name clears
    // the selection (true when it did).
    bool noteText(const Key& key, const std::string& source);

    bool isSelected(const Key& key) const { return m_key && *m_key == key; }
    const std::optional<Key>& selectedKey() const { return m_key; }
    // What a copy puts on the clipboard: the selected name's source text, or none.
    std::optional<std::string> textToCopy() const;

private:
    std::optional<Key> m_key;
    std::string m_source;
};

} // namespace LQBatchRename
