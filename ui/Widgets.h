#pragma once

// The window pieces of a desktop class library, as the program's one window uses them: a form, a
// scroll box, labels, timers, an image view with its zoom, a file drop target, and the
// application with its default exception handler. The interface names no toolkit: qt/ implements
// it on Qt 6 Widgets, win32/ on the Win32 API. What the pieces decide (zoom steps, the zoomed
// picture's pixels, which drops count, which text is shown elided) is shared code outside both
// folders; an implementation holds only the calls into its toolkit.
//
// Text is UTF-8 in std::string throughout; paths stay byte for byte as the file system names them.
// Positions and sizes are in device pixels.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Keys.h"
#include "ui/ZoomSteps.h"
#include "ui/ZoomedPicture.h"
#include "platform/Graphics.h"

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(TPoint a, TPoint b) { return a.X == b.X && a.Y == b.Y; }
    friend bool operator!=(TPoint a, TPoint b) { return !(a == b); }
    friend TPoint operator-(TPoint a, TPoint b) { return {a.X - b.X, a.Y - b.Y}; }
    friend TPoint operator+(TPoint a, TPoint b) { return {a.X + b.X, a.Y + b.Y}; }
};

// A point between pixels: the pointer's position, or a place in the picture at a zoom.
struct TPointF {
    double X = 0;
    double Y = 0;
    friend bool operator==(TPointF a, TPointF b) { return a.X == b.X && a.Y == b.Y; }
    friend bool operator!=(TPointF a, TPointF b) { return !(a == b); }
};

struct TSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(TSize a, TSize b) { return a.Width == b.Width && a.Height == b.Height; }
    friend bool operator!=(TSize a, TSize b) { return !(a == b); }
};

// Left and Top inside, Right and Bottom just outside, as a Win32 RECT.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    TSize Size() const { return {Width(), Height()}; }
    TPoint TopLeft() const { return {Left, Top}; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect& a, const TRect& b) {
        return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
    }
    friend bool operator!=(const TRect& a, const TRect& b) { return !(a == b); }
};

// The rectangle of `width` x `height` at (left, top).
inline TRect Bounds(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

// The common part of two rectangles; empty (all 0) when they do not overlap.
inline TRect Intersection(const TRect& a, const TRect& b) {
    const TRect common{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top,
                       a.Right < b.Right ? a.Right : b.Right, a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
    return common.IsEmpty() ? TRect{} : common;
}

// One notch of a mouse wheel, in the units wheel events count in (Win32's WHEEL_DELTA, Qt's
// eighths of a degree).
constexpr int WheelNotch = 120;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component belongs to its owner, which destroys it, newest first, when it is destroyed itself
// or when DestroyComponents is called. The name is the one the form description gives; an
// implementation may show it to the toolkit (Qt's objectName) so tests can find the piece.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    // Destroys the owned components now, newest first.
    void DestroyComponents();

protected:
    // Lets the implementation hand the name to the toolkit.
    virtual void NameChanged() {}

private:
    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
};

class TForm;

// A piece with a window of its own: its place in its parent's client area, and whether it shows.
// `Impl` is the implementation's window behind it; each implementation defines it (and, for its
// own tests, a way to reach it: ui/qt/QtNative.h).
class TControl : public TComponent {
public:
    struct Impl;
    ~TControl() override;

    // For a form: the client area's place on the screen.
    TRect BoundsRect() const;
    void SetBoundsRect(const TRect& bounds);
    void SetBounds(int Left, int Top, int Width, int Height) { SetBoundsRect(::Bounds(Left, Top, Width, Height)); }
    int Left() const { return BoundsRect().Left; }
    int Top() const { return BoundsRect().Top; }
    int Width() const { return BoundsRect().Width(); }
    int Height() const { return BoundsRect().Height(); }
    // Moves the control, keeping its size.
    void MoveTo(int Left, int Top);
    // Sizes the control, keeping its place.
    void SetSize(int Width, int Height);

    bool Visible() const;
    void SetVisible(bool visible);

    Impl& Native() const { return *impl_; }

protected:
    TControl(TComponent* Owner, std::unique_ptr<Impl> impl);
    void NameChanged() override;

    std::unique_ptr<Impl> impl_;
};

// A top-level window. The form description's colour is the button face and its font is given by
// SetFont; the controls on it take both from it.
class TForm : public TControl {
public:
    explicit TForm(TComponent* Owner = nullptr);
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    void SetClientSize(int Width, int Height) { SetSize(Width, Height); }

    // `family` at `pixelSize` pixels high.
    void SetFont(const std::string& family, int pixelSize);

    // The screen's pixels per inch where the form shows, for a form laid out in pixels at 96 (100 %):
    // 96 where the toolkit scales by itself (Qt's pixels are already device-independent).
    int PixelsPerInch() const;

    void Show();

    bool Maximized() const;
    bool Minimized() const;
    bool FullScreen() const;
    // Maximises the window and has it take the maximised size before returning, even where the
    // window system completes the maximise later: the window is first sized to the work area of
    // its screen, less its frame, so that ClientWidth and ClientHeight give the maximised size by the
    // return.
    void Maximize();

    // Raises the window above the others and gives it the keyboard, as SetForegroundWindow does.
    void BringToForeground();

    // After the client area changed size.
    TNotifyEvent OnResize;
    // After the window was maximised, minimised or restored (by the program or the user).
    TNotifyEvent OnWindowStateChange;
};

enum class TScrollBarKind { Horizontal, Vertical };

// A frame with scroll bars around one control, its content (an image put into it). Positions are
// how far the content is scrolled; setting one keeps it within the scroll range.
class TScrollBox : public TControl {
public:
    // A scroll box on `parent`.
    explicit TScrollBox(TForm& parent);
    // A scroll box that is a window of its own, for tests of the pieces inside it.
    TScrollBox();
    ~TScrollBox() override;

    int Position(TScrollBarKind bar) const;
    void SetPosition(TScrollBarKind bar, int position);
    // With tracking on, the content follows a scroll bar's thumb while it is dragged.
    bool Tracking(TScrollBarKind bar) const;
    void SetTracking(TScrollBarKind bar, bool tracking);

    // The part of the box that shows the content (its client area, less the scroll bars showing).
    TSize ClientSize() const;
    // The client area as it would be with no scroll bar showing: the box less its frame.
    TSize ClientSizeWithoutScrollBars() const;

    // Gives the box the keyboard.
    void SetFocus();

    // The user scrolled (a scroll bar's arrows, page or thumb, the keys, the wheel not taken by
    // OnMouseWheel): not a position the program set.
    TNotifyEvent OnUserScroll;
    // A position changed, whoever changed it.
    TNotifyEvent OnPositionChange;
    // A key pressed while the box has the keyboard; true when taken, false to let the box scroll.
    std::function<bool(TKey key, TShiftState shift)> OnKeyDown;
    // The wheel turned over the client area (content included, not the frame or the scroll bars)
    // by `delta` (WheelNotch a notch, positive away from the user) at `point` of the client area;
    // true when taken, false to let the box scroll.
    std::function<bool(int delta, TShiftState shift, TPoint point)> OnMouseWheel;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// One line of text on a form, in the form's font, centred vertically in its height.
class TLabel : public TControl {
public:
    explicit TLabel(TForm& parent);
    ~TLabel() override;

    std::string Caption() const;
    // With AutoSize on, the label takes FittedSize().
    void SetCaption(const std::string& caption);
    bool AutoSize() const;
    // On by default; turning it on sizes the label now.
    void SetAutoSize(bool autoSize);
    // The size that shows the whole caption.
    TSize FittedSize() const;
    void SetAlignment(TAlignment alignment);
    // Keeps the height at `height` whatever the text.
    void SetFixedHeight(int height);
    // The tooltip; none when empty.
    std::string Hint() const;
    void SetHint(const std::string& hint);
    // The width of `text` in the label's font.
    int TextWidth(const std::string& text) const;
};

// Runs OnTimer every Interval milliseconds while enabled, or once when single-shot. Start
// (re)starts the interval. An exception from OnTimer goes to the default handler, as from every
// event the application runs.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* Owner);
    ~TTimer() override;

    int Interval() const;
    void SetInterval(int milliseconds);
    bool Enabled() const;
    void SetEnabled(bool enabled) { enabled ? Start() : Stop(); }
    void Start();
    void Stop();
    bool SingleShot() const;
    void SetSingleShot(bool singleShot);

    TNotifyEvent OnTimer;

    struct Impl;
    Impl& Native() const { return *impl_; }

protected:
    void NameChanged() override;

private:
    std::unique_ptr<Impl> impl_;
};

// Shows the graphic of its picture from the top-left corner, at 1:1 unless it is zoomed. Painting
// converts only the rows and columns that are exposed, so a picture of any size scrolls at the
// cost of the view. Zoomed out, each screen pixel is the mean of the picture pixels it covers,
// taken from halved copies of the picture made on the first paint that needs them; zoomed in,
// picture pixels show as blocks. 8-bit pictures are averaged by their pixel values, which are the
// grey levels of a grey palette. (TZoomedPicture in ui/ZoomedPicture.h does all of this;
// the implementation paints what PaintPart gives it.)
class TImage : public TControl {
public:
    // The content of `box`, scrolled by it; the box owns it. Both constructors hand the picture's
    // change notices to PictureChanged (and the destructor takes them back).
    explicit TImage(TScrollBox& box);
    // A window of its own, for tests.
    TImage();
    ~TImage() override;

    // The picture the view owns and shows; it lives as long as the view.
    TPicture* Picture() { return &picture_; }

    // With AutoSize on, the view takes the picture's size at its zoom whenever the picture's width
    // and height are both above 0.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // Screen pixels per picture pixel: 1 shows the picture at 1:1.
    double Zoom() const { return view_.Zoom(); }
    // Any scale above 0 up to MostZoom; zooming in shows whole blocks, so scales above 1 are
    // meant to be powers of two.
    void SetZoom(double zoom);
    // Back to 1:1, and the halved copies are dropped: for a picture whose pixels are about to be
    // written afresh, which a bitmap does not report.
    void ResetZoom();
    // Called after the zoom changed.
    std::function<void()> OnZoomChange;

    // The picture's position under point `point` of the view, in picture pixels.
    TPointF PicturePoint(TPointF point) const { return {point.X / Zoom(), point.Y / Zoom()}; }

    // How many halved copies of the picture the view holds now.
    int HalvedCopies() const { return view_.HalvedCopies(); }

    // Asks for the view to be painted afresh when the application next paints.
    void Invalidate();
    // Paints the visible part of the view now, before returning.
    void Repaint();

    // The part of the view that the last paint drew (empty when it drew nothing); at 1:1 it is
    // the part of the picture that was converted.
    TRect LastPaintedArea() const { return lastPainted_; }

    // The pointer moved over the view, with or without buttons; `point` is in view pixels.
    std::function<void(TObject* Sender, TPointF point)> OnMouseMove;
    // The pointer left the view.
    TNotifyEvent OnMouseLeave;
    // Whether the pointer is over the view now, and where (in view pixels).
    bool PointerInside() const;
    TPointF PointerPosition() const;

    // For the implementation's paint: the pixels of the part of `exposed` (view pixels) that the
    // picture covers, and the record of it as the last painted area. False, with nothing painted,
    // when the picture is not an 8-bit or 24-bit bitmap or covers none of `exposed`.
    bool PaintPart(const TRect& exposed, TZoomedPicture::TPart& part);
    // Draws over each painted part, in view pixels, once the picture's pixels are in it.
    std::function<void(TZoomedPicture::TPart& part)> OnPaintOver;

private:
    void PictureChanged();
    void FollowPictureSize();

    TPicture picture_;
    bool autoSize_ = false;
    TZoomedPicture view_;
    TRect lastPainted_;
};

// Zooms a TImage shown in a TScrollBox, through the box's OnKeyDown and OnMouseWheel (which it
// takes for itself). Ctrl + wheel over the picture area steps in or out keeping the picture point
// under the cursor in place; Ctrl + plus and Ctrl + minus step keeping the point at the centre of
// the box; Ctrl + 0 fits the whole picture in the box and Ctrl + 1 returns to 1:1. The plain
// wheel and the scroll bars scroll as before; other keys go to OnOtherKey, then scroll the box. Shared code: no implementation of its own.
class TImageZoom : public TComponent {
public:
    TImageZoom(TScrollBox* box, TImage* image, TComponent* Owner = nullptr);
    ~TImageZoom() override;

    // Zooms to `zoom`, keeping the picture point under `point` of the box's client area in place
    // as far as the scroll range allows.
    void ZoomAround(double zoom, TPoint point);
    // The zoom at which the picture fits in the box without scroll bars.
    double FitZoom() const;

    // The box's keys that the zoom does not take (the form's own shortcuts); true when taken,
    // false to let the box scroll.
    std::function<bool(TKey key, TShiftState shift)> OnOtherKey;

private:
    bool HasPicture() const;
    bool KeyDown(TKey key, TShiftState shift);
    bool ZoomKey(TKey key, TShiftState shift);
    bool MouseWheel(int delta, TShiftState shift, TPoint point);

    TScrollBox* box_;
    TImage* image_;
    int wheelTurn_ = 0;  // wheel turn not yet taken as a step, in WheelNotch units
};

// The drag operations a drop target takes.
enum TDragType : unsigned { dtCopy = 1, dtMove = 2, dtLink = 4 };
using TDragTypes = unsigned;

// Drop effects as the drag source is told them (the values of Win32's DROPEFFECT_*).
constexpr int DROPEFFECT_NONE = 0;
constexpr int DROPEFFECT_COPY = 1;
constexpr int DROPEFFECT_MOVE = 2;
constexpr int DROPEFFECT_LINK = 4;

// The effect a drag offering `offered` (DROPEFFECT_* flags) has on a target taking `dragTypes`:
// copy before move before link; DROPEFFECT_NONE when the target takes none of them. Shared.
int DropEffectFor(TDragTypes dragTypes, int offered);

// Takes drops of local files on its target, which must outlive it or be unset (for a scroll box, on its client area and everything
// inside it, frame and scroll bars included; nowhere else on the form). A drag is taken only when
// it carries local files (none of its entries anything else) and DropEffectFor gives an effect.
// OnDrop runs with Files holding the dropped paths, byte for byte as the file system names them,
// `APoint` in the target's coordinates and `Effect` at the chosen effect; the handler may set
// `Effect` to DROPEFFECT_NONE to refuse the drop. An exception from it ends the drop with no
// effect, and its message then goes to the application's default exception handler once the drop
// has ended (a dialog during the drop would hold the drag source).
class TDropFileTarget : public TComponent {
public:
    explicit TDropFileTarget(TComponent* Owner = nullptr);
    ~TDropFileTarget() override;

    TControl* Target() const { return target_; }
    void SetTarget(TControl* target);

    TDragTypes DragTypes = dtCopy;
    // Kept for the drag source's sake: a move may be carried out by the source itself.
    bool OptimizedMove = false;

    std::function<void(TObject* Sender, TShiftState ShiftState, TPoint APoint, int& Effect)> OnDrop;

    // The files of the drop in progress, or of the last one.
    const std::vector<std::string>& Files() const { return files_; }

    // For the implementation (shared code): the effect a drag of `files` (empty when the drag
    // carries anything but local files) offering `offered` has here; DROPEFFECT_NONE refuses it.
    int EffectFor(const std::vector<std::string>& files, int offered) const;
    // For the implementation (shared code): a drop of `files` at `point` of the target. Runs
    // OnDrop and gives the effect to report (DROPEFFECT_NONE when refused or when OnDrop threw);
    // `failure` is then the exception, for the default handler once the drop has ended.
    int Drop(const std::vector<std::string>& files, TShiftState shift, TPoint point, int offered,
             std::exception_ptr& failure);

    struct Impl;
    Impl& Native() const { return *impl_; }

protected:
    void NameChanged() override;

private:
    // Connects the target's window, having disconnected the previous one (either may be null).
    void Attach(TControl* previous, TControl* target);

    TControl* target_ = nullptr;
    std::vector<std::string> files_;
    std::unique_ptr<Impl> impl_;
};

// The application: made first, before any form; Run runs the event loop until the last window
// closes and returns the exit status.
class TApplication {
public:
    // `argc` and `argv` as main has them; the toolkit may read its own options from them.
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    int Run();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Shows the wait cursor over the application's windows while it lives; they nest.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The decimal separator of the user's locale (UTF-8), for numbers written as printf writes them.
std::string DecimalSeparator();

// Puts `text` (UTF-8) on the system clipboard as plain text; false when the system would not take it.
bool SetClipboardText(const std::string& text);

// The application's default exception handler: shows the message of the exception being handled
// in a critical message box titled "Skyvane", with its detail (the cause, where one is known)
// beneath, and returns once the user has closed it. Call it inside a catch block.
// ExceptionMessage and ExceptionDetail (shared) give the two texts.
void HandleApplicationException();

// The message of the exception being handled (inside a catch block): an Exception's message,
// "Out of memory" for std::bad_alloc, what() for other std::exceptions, "Unknown error" else or
// outside a catch block.
std::string ExceptionMessage();
// The detail of the exception being handled: an Exception's detail, empty for any other.
std::string ExceptionDetail();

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
