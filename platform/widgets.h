#pragma once

// The window pieces of a desktop class library, on Qt: an image view that shows a picture at 1:1,
// a drop target for files, and the application's default exception handler.

#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "platform/graphics.h"

class QDragMoveEvent;
class QDropEvent;
class QMimeData;

// Shows the graphic of its picture from the top-left corner, unscaled. Painting converts only the
// rows and columns that are exposed, so a picture of any size scrolls at the cost of the view.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    // The picture the view owns and shows; it lives as long as the view.
    TPicture* Picture() { return &picture_; }

    // With AutoSize on, the view takes the picture's size whenever its width and height are both
    // above 0.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // Paints the visible part of the view now, before returning.
    void Repaint();

    // The part of the picture that the last paint converted (empty when it drew nothing).
    QRect LastPaintedArea() const { return lastPainted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PictureChanged();
    void FollowPictureSize();

    TPicture picture_;
    bool autoSize_ = false;
    QRect lastPainted_;
};

// The drag operations a drop target takes.
enum TDragType : unsigned { dtCopy = 1, dtMove = 2, dtLink = 4 };
using TDragTypes = unsigned;

// Drop effects as the drag source is told them.
constexpr int DROPEFFECT_NONE = 0;
constexpr int DROPEFFECT_COPY = 1;
constexpr int DROPEFFECT_MOVE = 2;
constexpr int DROPEFFECT_LINK = 4;

// The modifier keys and mouse buttons held at the drop.
enum TShiftStateFlag : unsigned {
    ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32
};
using TShiftState = unsigned;

// Takes drops of local files on its target widget (for a scroll area, on its viewport and
// everything inside it). A drag is taken only when it carries local files and offers one of the
// drag types. OnDrop runs with Files holding the dropped paths, byte for byte as the file system
// names them. An exception from it ends the drop with no effect, and its message then goes to the
// application's default exception handler.
class TDropFileTarget : public QObject {
    Q_OBJECT
public:
    explicit TDropFileTarget(QObject* owner = nullptr);
    ~TDropFileTarget() override;

    QWidget* Target() const { return target_; }
    void SetTarget(QWidget* target);

    TDragTypes DragTypes = dtCopy;
    // Kept for the drag source's sake: a move may be carried out by the source itself.
    bool OptimizedMove = false;

    std::function<void(QObject* Sender, TShiftState ShiftState, QPoint APoint, int& Effect)> OnDrop;

    // The files of the drop in progress, or of the last one.
    const std::vector<std::string>& Files() const { return files_; }

    // The local file paths that a drag carries in text/uri-list; empty when there are none or
    // when any entry is not a local file.
    static std::vector<std::string> LocalFiles(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* DropWidget() const;
    // The drop effect the drag may have here, DROPEFFECT_NONE when it is refused.
    int EffectFor(const QDropEvent& event) const;
    // `receiver` is the widget the drop arrived at: the target or its viewport.
    void Drop(QWidget* receiver, QDropEvent& event);

    QWidget* target_ = nullptr;
    std::vector<std::string> files_;
};

// The application's default exception handler: shows the message of the exception being handled
// in a critical message box titled "Skyvane", and returns once the user has closed it. Call it
// inside a catch block.
void HandleApplicationException();

// Runs `action` as the application runs an event: an exception that escapes it goes to the
// default handler instead of into the event loop.
template <class Action>
void RunWithDefaultHandler(Action&& action) {
    try {
        action();
    } catch (...) {
        HandleApplicationException();
    }
}
