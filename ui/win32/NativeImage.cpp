#include "ui/win32/NativeImage.h"

#include <windows.h>

#include <cstring>

#include "ui/win32/GdiObjects.h"
#include "ui/win32/NativeScrollBox.h"

namespace {

HWND AsWindow(TWindowHandle handle) { return static_cast<HWND>(handle); }

// The header of a DIB over `rows`, with the colour table of an 8-bit one behind it.
struct TDibHeader {
    BITMAPINFOHEADER header{};
    RGBQUAD colours[256]{};

    explicit TDibHeader(const TDibRows& rows) {
        header.biSize = sizeof header;
        header.biWidth = rows.width;
        // A negative height has the rows top-down.
        header.biHeight = rows.bottomUp ? rows.height : -rows.height;
        header.biPlanes = 1;
        header.biBitCount = static_cast<WORD>(rows.bitCount);
        header.biCompression = BI_RGB;
        if (rows.bitCount == 8 && rows.colours != nullptr) {
            header.biClrUsed = 256;
            std::memcpy(colours, rows.colours, sizeof colours);
        }
    }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

}  // namespace

TNativeImage::TNativeImage(TNativeScrollBox* box) : box_(box) {
    if (box_ != nullptr)
        Create(L"SkyvaneImage", L"", WS_CHILD | WS_VISIBLE, 0, box_->Handle(), 0, 0, 0, 0);
    else
        Create(L"SkyvaneImage", L"", WS_OVERLAPPEDWINDOW, 0, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, 300, 200);
}

void TNativeImage::SetSize(int width, int height) {
    ::SetWindowPos(AsWindow(Handle()), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (box_ != nullptr) box_->ContentResized();
}

bool TNativeImage::PointerInside() const {
    POINT point{};
    if (!::GetCursorPos(&point) || ::WindowFromPoint(point) != AsWindow(Handle())) return false;
    if (box_ == nullptr) return true;
    // Only the part of the picture inside the box shows; Wine may hand the rest the pointer too.
    RECT shown{};
    ::GetClientRect(AsWindow(box_->Handle()), &shown);
    ::MapWindowPoints(AsWindow(box_->Handle()), HWND_DESKTOP, reinterpret_cast<POINT*>(&shown), 2);
    return ::PtInRect(&shown, point) != FALSE;
}

void TNativeImage::PointerPosition(int& x, int& y) const {
    // The cursor's place rather than a message's: those carry 16 bits, and a zoomed picture is wider.
    POINT point{};
    ::GetCursorPos(&point);
    ::ScreenToClient(AsWindow(Handle()), &point);
    x = point.x;
    y = point.y;
}

void TNativeImage::Invalidate() {
    stale_ = true;
    TNativeWindow::Invalidate();
}

void TNativeImage::Paint() {
    const HWND window = AsWindow(Handle());
    const TPaintDevice device(window);
    stale_ = false;
    const RECT& exposed = device.Exposed();
    TDibPaint paint;
    if (OnPaint && OnPaint(exposed.left, exposed.top, exposed.right, exposed.bottom, paint)) {
        const TDibHeader header(paint.rows);
        // Only the exposed rows lie in `paint`, so they are the whole of the DIB it describes.
        ::SetDIBitsToDevice(device.Get(), paint.left, paint.top, static_cast<DWORD>(paint.width),
                            static_cast<DWORD>(paint.rows.height), paint.sourceLeft, 0, 0,
                            static_cast<UINT>(paint.rows.height), paint.rows.lowest, header.Info(), DIB_RGB_COLORS);
        ::ExcludeClipRect(device.Get(), paint.left, paint.top, paint.left + paint.width, paint.top + paint.rows.height);
    }
    ::FillRect(device.Get(), &exposed, ::GetSysColorBrush(COLOR_BTNFACE));
}

void TNativeImage::PointerLeft() {
    if (!tracking_) return;
    tracking_ = false;
    if (OnMouseLeave) OnMouseLeave();
}

bool TNativeImage::Message(unsigned message, uintptr_t, intptr_t, intptr_t& result) {
    switch (message) {
    case WM_PAINT:
        Paint();
        result = 0;
        return true;
    case WM_ERASEBKGND:
        // The paint fills what the picture leaves.
        result = 1;
        return true;
    case WM_MOUSEMOVE: {
        if (!PointerInside()) {
            StopTrackingPointer();
            PointerLeft();
            result = 0;
            return true;
        }
        if (!tracking_) {
            TrackPointer();
            tracking_ = true;
        }
        int x = 0, y = 0;
        PointerPosition(x, y);
        if (OnMouseMove) OnMouseMove(x, y);
        result = 0;
        return true;
    }
    case WM_MOUSELEAVE:
        StopTrackingPointer();
        PointerLeft();
        result = 0;
        return true;
    case WM_LBUTTONDOWN:
        // The keys go to the box around the picture.
        if (box_ != nullptr) box_->SetFocus();
        return false;
    default:
        return false;
    }
}
