#pragma once

// What a user does to the window, done the same way: clicks land on the window at a control's
// centre (so a control hidden under another one is not clicked), text is typed key by key, open
// panels are answered through their own dialog. Each step can leave a screenshot for review.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace LQBatchRename::Testing {

// Long enough for a batch of hundreds of files under AddressSanitizer on two busy cores; a bound
// that only stops a hang, never a measure of speed.
inline constexpr std::chrono::milliseconds kRoadStepBound{std::chrono::minutes(3)};

class EndToEndDriver {
public:
    // The road's screenshot folder starts empty, so that it shows this run only.
    EndToEndDriver(QWidget& window, QString road) : m_window(window), m_road(std::move(road)) {
        QDir(screenshotFolder()).removeRecursively();
    }

    // Runs the event loop until `done` holds (bounded).
    [[nodiscard]] bool waitFor(const std::function<bool()>& done) const {
        return QTest::qWaitFor(done, static_cast<int>(kRoadStepBound.count()));
    }

    // The widget named `name` that is shown, in the window or in a window of its own.
    template <class Widget = QWidget>
    Widget* shown(const QString& name) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* self = qobject_cast<Widget*>(top); self && top->objectName() == name) return self;
            for (Widget* widget : top->findChildren<Widget*>(name)) {
                if (widget->isVisible()) return widget;
            }
        }
        return nullptr;
    }
    template <class Widget = QWidget>
    Widget* shown(const char* name) const {
        return shown<Widget>(QString::fromUtf8(name));
    }

    // The first shown widget of type `Widget`, whatever its name.
    template <class Widget>
    Widget* shownOfType() const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* self = qobject_cast<Widget*>(top)) return self;
            for (Widget* widget : top->findChildren<Widget*>()) {
                if (widget->isVisible()) return widget;
            }
        }
        return nullptr;
    }

    // Waits until `widget` can be used (a control rests while the workbench works), scrolls it into
    // view when it sits in a scroll area, then clicks its centre through its window, as the
    // pointer would.
    void click(QWidget* widget) const {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        ASSERT_TRUE(waitFor([widget] { return widget->isEnabled(); })) << widget->objectName().toStdString();
        // The whole control, not only a text field's caret, is brought into view, innermost area first.
        for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(parent);
            if (!area || !area->widget() || !area->widget()->isAncestorOf(widget)) continue;
            const QPoint centre = widget->mapTo(area->widget(), widget->rect().center());
            area->ensureVisible(centre.x(), centre.y(), widget->width() / 2, widget->height() / 2);
        }
        QCoreApplication::processEvents();
        QWidget* top = widget->window();
        ASSERT_NE(top->windowHandle(), nullptr);
        // A click on a window that is not active makes it active (the window manager's part).
        if (!top->isActiveWindow()) {
            top->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        }
        const QPoint at = widget->mapTo(top, widget->rect().center());
        ASSERT_EQ(top->childAt(at) == widget || widget->isAncestorOf(top->childAt(at)), true)
            << widget->objectName().toStdString() << " is covered by "
            << (top->childAt(at) ? top->childAt(at)->objectName().toStdString() : std::string("nothing"));
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // Clicks into a text field, selects what it holds and types `text` over it key by key.
    void type(QWidget* field, const QString& text) const {
        ASSERT_NE(field, nullptr);
        click(field);
        ASSERT_TRUE(field->hasFocus()) << field->objectName().toStdString();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QCoreApplication::processEvents();
    }

    // Waits for the folder panel to open and chooses the folder `path` with it, as the user would with its accept
    // button.
    void answerPanel(const std::string& path) const {
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) panel = dialog;
            }
            return panel != nullptr;
        })) << "no file panel opened";
        // The panel opened on the folder: with nothing selected in it, it answers that folder.
        panel->setDirectory(QString::fromStdString(path));
        screenshotOf(*panel, "panel");
        static_cast<QDialog*>(panel)->accept(); // what its accept button does
        QCoreApplication::processEvents();
    }

    // The window as it is now, saved as "NN-step.png" in this road's folder.
    void screenshot(const char* step) const { screenshotOf(m_window, step); }

private:
    // $LQ_E2E_SCREENSHOTS/<road>, else e2e-screenshots/<road> beside the test program.
    QString screenshotFolder() const {
        const char* configured = std::getenv("LQ_E2E_SCREENSHOTS");
        const QString base = configured ? QString::fromLocal8Bit(configured)
                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-screenshots");
        return base + QLatin1Char('/') + m_road;
    }
    void screenshotOf(QWidget& widget, const char* step) const {
        const QString folder = screenshotFolder();
        QDir().mkpath(folder);
        const QString file = QStringLiteral("%1/%2-%3.png").arg(folder).arg(++m_step, 2, 10, QLatin1Char('0')).arg(
            QString::fromUtf8(step));
        EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
    }

    QWidget& m_window;
    QString m_road;
    mutable int m_step = 0;
};

} // namespace LQBatchRename::Testing
