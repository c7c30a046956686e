#include "ui/win32/NativeForm.h"

#include <windows.h>
#include <windowsx.h>

#include "system/windows/Wide.h"

namespace {

constexpr DWORD FormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

HWND AsWindow(TWindowHandle handle) { return static_cast<HWND>(handle); }

BOOL CALLBACK GiveFont(HWND child, LPARAM font) {
    ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

}  // namespace

TNativeForm::TNativeForm() {
    Create(L"SkyvaneForm", L"", FormStyle, 0, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
}

TNativeForm::~TNativeForm() {
    // The pieces on the form go before the font they show.
    Destroy();
    if (font_ != nullptr) ::DeleteObject(static_cast<HFONT>(font_));
}

TScreenRect TNativeForm::ClientBounds() const {
    RECT client{};
    ::GetClientRect(AsWindow(Handle()), &client);
    POINT origin{0, 0};
    ::ClientToScreen(AsWindow(Handle()), &origin);
    return {origin.x, origin.y, client.right, client.bottom};
}

void TNativeForm::SetClientBounds(const TScreenRect& bounds) {
    RECT frame{bounds.left, bounds.top, bounds.left + bounds.width, bounds.top + bounds.height};
    ::AdjustWindowRectEx(&frame, FormStyle, FALSE, 0);
    ::SetWindowPos(AsWindow(Handle()), nullptr, frame.left, frame.top, frame.right - frame.left,
                   frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TNativeForm::SetFont(const std::string& family, int pixelSize) {
    // A negative height asks for the characters' own height, as a pixel size means.
    const HFONT font = ::CreateFontW(-pixelSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                     DEFAULT_PITCH | FF_SWISS, Widen(family).c_str());
    if (font == nullptr) return;
    ::EnumChildWindows(AsWindow(Handle()), &GiveFont, reinterpret_cast<LPARAM>(font));
    if (font_ != nullptr) ::DeleteObject(static_cast<HFONT>(font_));
    font_ = font;
}

void* TNativeForm::Font() const { return font_; }

int TNativeForm::PixelsPerInch() const {
    // GetDpiForWindow came with Windows 10 1607: looked up, so that older systems still start.
    using TDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow = reinterpret_cast<TDpiForWindow>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow != nullptr)
        if (const UINT dpi = dpiForWindow(AsWindow(Handle())); dpi != 0) return static_cast<int>(dpi);
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

void TNativeForm::Show() {
    ::ShowWindow(AsWindow(Handle()), SW_SHOW);
    ::UpdateWindow(AsWindow(Handle()));
}

bool TNativeForm::Maximized() const { return ::IsZoomed(AsWindow(Handle())) != FALSE; }

bool TNativeForm::Minimized() const { return ::IsIconic(AsWindow(Handle())) != FALSE; }

void TNativeForm::Maximize() {
    // The system maximises at once: WM_SIZE with the maximised client area arrives before
    // ShowWindow returns. Its own record of the normal placement gives the window back on restore.
    if (!Maximized()) ::ShowWindow(AsWindow(Handle()), SW_MAXIMIZE);
}

void TNativeForm::BringToForeground() {
    const HWND window = AsWindow(Handle());
    if (Minimized()) ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
    ::SetActiveWindow(window);
}

bool TNativeForm::Message(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    const HWND form = AsWindow(Handle());
    switch (message) {
    case WM_ACTIVATE:
        // The piece with the keyboard gets it back when the window is active again, as the system
        // does it only for dialogs.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            focus_ = focus != nullptr && ::IsChild(form, focus) ? focus : nullptr;
        }
        return false;
    case WM_SETFOCUS:
        if (focus_ != nullptr && ::IsWindow(static_cast<HWND>(focus_)) && ::IsChild(form, static_cast<HWND>(focus_))) {
            ::SetFocus(static_cast<HWND>(focus_));
            result = 0;
            return true;
        }
        return false;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        // The wheel goes to the window with the keyboard; with the form itself holding it, the
        // piece under the pointer takes it.
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const HWND under = ::WindowFromPoint(point);
        if (under == nullptr || under == form || !::IsChild(form, under)) return false;
        result = ::SendMessageW(under, message, wParam, lParam);
        return true;
    }
    case WM_SIZE: {
        const int state = static_cast<int>(wParam);
        if (state != SIZE_RESTORED && state != SIZE_MINIMIZED && state != SIZE_MAXIMIZED) return false;
        const bool changed = state != state_;
        state_ = state;
        if (state != SIZE_MINIMIZED && OnResize) OnResize();
        if (changed && OnWindowStateChange) OnWindowStateChange();
        result = 0;
        return true;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: the system's suggested frame, and the resize that
        // follows lets the form lay itself out at the new DPI.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(form, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        result = 0;
        return true;
    }
    case WM_DESTROY:
        // The program's one window: the loop ends with it.
        ::PostQuitMessage(0);
        result = 0;
        return true;
    default:
        return false;
    }
}
