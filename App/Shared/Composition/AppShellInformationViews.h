#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace LQBatchRename {

// Stands where a service of the shell is not configured yet: a shield symbol, the title, the
// explanation (at most 420 wide, centred) and the fixed tag "pending-authoritative-configuration".
// Object name "app-shell-unavailable-boundary"; at least 520 × 280.
class AppShellUnavailableBoundaryView final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* objectNameText = "app-shell-unavailable-boundary";
    static constexpr const char* tagText = "pending-authoritative-configuration";

    AppShellUnavailableBoundaryView(const std::string& title, const std::string& detail, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

// The summary of the application's entries: the title "独立入口", three lines on the file-manager,
// command-line and single-instance entries, and the edition's note followed by the fixed tag
// "pending-human-review". Object name "app-entrypoint-status"; at least 520 × 300.
class AppEntrypointStatusView final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* objectNameText = "app-entrypoint-status";

    // `distributionChannel`: the edition's raw value, "DMG" or "App Store".
    explicit AppEntrypointStatusView(const std::string& distributionChannel, QWidget* parent = nullptr);

    // The edition's note: the channel followed by the fixed sentence.
    static std::string channelNote(const std::string& distributionChannel);
    QLabel* channelNoteLabel() const { return m_note; }

private:
    QLabel* m_note = nullptr;
};

} // namespace LQBatchRename
