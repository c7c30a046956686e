#pragma once

// Owners for the system's handles that the window pieces make, each released when it goes. For the
// pieces' sources only: it brings in the system's headers.

#include <windows.h>
#include <shellapi.h>

template <class Handle>
class TGdiObject {
public:
    TGdiObject() = default;
    explicit TGdiObject(Handle handle) : handle_(handle) {}
    ~TGdiObject() { Reset(); }
    TGdiObject(const TGdiObject&) = delete;
    TGdiObject& operator=(const TGdiObject&) = delete;
    Handle Get() const { return handle_; }
    void Reset(Handle handle = nullptr) {
        if (handle_ != nullptr) ::DeleteObject(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

using TFontHandle = TGdiObject<HFONT>;

// The window's paint device between BeginPaint and EndPaint.
class TPaintDevice {
public:
    explicit TPaintDevice(HWND window) : window_(window) { dc_ = ::BeginPaint(window_, &paint_); }
    ~TPaintDevice() { ::EndPaint(window_, &paint_); }
    TPaintDevice(const TPaintDevice&) = delete;
    TPaintDevice& operator=(const TPaintDevice&) = delete;
    HDC Get() const { return dc_; }
    const RECT& Exposed() const { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_ = nullptr;
};

// A window's device outside painting, to measure text with.
class TWindowDevice {
public:
    explicit TWindowDevice(HWND window) : window_(window), dc_(::GetDC(window)) {}
    ~TWindowDevice() {
        if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
    }
    TWindowDevice(const TWindowDevice&) = delete;
    TWindowDevice& operator=(const TWindowDevice&) = delete;
    HDC Get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// Selects an object into a device and puts the previous one back.
class TSelection {
public:
    TSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object != nullptr ? ::SelectObject(dc, object) : nullptr) {}
    ~TSelection() {
        if (previous_ != nullptr) ::SelectObject(dc_, previous_);
    }
    TSelection(const TSelection&) = delete;
    TSelection& operator=(const TSelection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Ends a drop's record of files.
class TDropHandle {
public:
    explicit TDropHandle(HDROP drop) : drop_(drop) {}
    ~TDropHandle() { ::DragFinish(drop_); }
    TDropHandle(const TDropHandle&) = delete;
    TDropHandle& operator=(const TDropHandle&) = delete;
    HDROP Get() const { return drop_; }

private:
    HDROP drop_;
};
