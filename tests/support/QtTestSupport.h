#pragma once

// Helpers for tests of windows on Qt's offscreen platform: the widgets behind the window pieces,
// the application object, drops delivered the way a window delivers them, message boxes answered
// and recorded, and waiting for the event loop.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

#include "ui/qt/QtNative.h"

inline std::ostream& operator<<(std::ostream& out, const QRect& rect) {
    return out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

inline std::ostream& operator<<(std::ostream& out, const QSize& size) {
    return out << size.width() << "x" << size.height();
}

inline std::ostream& operator<<(std::ostream& out, const QPoint& point) {
    return out << point.x() << "," << point.y();
}

// The widgets behind the pieces.
inline QWidget& Window(const TForm& form) { return *QtWidget(form); }
inline QScrollArea& Box(const TScrollBox& box) { return *QtScrollArea(box); }
inline QScrollArea& Box(const TScrollBox* box) { return *QtScrollArea(*box); }
inline QLabel& Label(const TLabel& label) { return *QtLabel(label); }
inline QLabel& Label(const TLabel* label) { return *QtLabel(*label); }
inline QWidget& View(const TImage& image) { return *QtWidget(image); }
inline QWidget& View(const TImage* image) { return *QtWidget(*image); }
inline QTimer& Timer(const TTimer* timer) { return *QtTimer(*timer); }

// One QApplication for the whole test program, made before the first test.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "skyvane-test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(argc, argv);
    }
    // Before static destruction, while the rest of Qt is still there.
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

inline ::testing::Environment* const qtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Runs the event loop until `done` holds or the time is up; returns `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void RunEventsFor(int milliseconds) {
    WaitUntil([] { return false; }, milliseconds);
}

// A drag's data naming files by file URIs; the bytes of each path are percent-encoded as they are.
inline std::unique_ptr<QMimeData> FileDragData(const std::vector<std::string>& paths) {
    auto data = std::make_unique<QMimeData>();
    QByteArray list;
    for (const std::string& path : paths) {
        list += "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
    }
    data->setData(QStringLiteral("text/uri-list"), list);
    return data;
}

struct DropOutcome {
    bool entered = false;  // the drag was accepted on entering
    bool dropped = false;  // the drop was accepted
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags `data` to `at` (in `window` coordinates) and drops it there, delivering the events as a
// Qt window does: to the widget under the point or the nearest parent that accepts drops, and
// the drop only after an accepted enter.
inline DropOutcome DragAndDrop(QWidget* window, QPoint at, const QMimeData& data,
                               Qt::DropActions offered) {
    QWidget* widget = window->childAt(at);
    if (widget == nullptr) widget = window;
    while (widget != nullptr && !widget->isWindow() && !widget->acceptDrops()) widget = widget->parentWidget();
    if (widget == nullptr || !widget->acceptDrops()) return {};

    const QPoint local = widget->mapFrom(window, at);
    DropOutcome outcome;
    QDragEnterEvent enter(local, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    outcome.entered = enter.isAccepted();
    if (!outcome.entered) return outcome;
    QDropEvent drop(local, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    outcome.dropped = drop.isAccepted();
    outcome.action = drop.dropAction();
    return outcome;
}

// While it lives, answers every message box that opens and records what it showed.
class MessageBoxWatcher {
public:
    struct Seen {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QString detail;  // the informative text beneath the message
    };

    MessageBoxWatcher() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            seen_.push_back({box->icon(), box->windowTitle(), box->text(), box->informativeText()});
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }

    const std::vector<Seen>& Boxes() const { return seen_; }

private:
    QTimer timer_;
    std::vector<Seen> seen_;
};
