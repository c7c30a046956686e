/*
 * Ties each native window to its TNativeWindow object and routes its messages to the object's
 * Message override. Windows of the program's own classes carry the object from WM_NCCREATE through
 * the creation parameter; system controls are subclassed after creation, with their own procedure
 * kept for Default. Dispatch shows the wait cursor, moves the single shared pointer tracker on,
 * turns dropped files into OnDropFiles, catches escaping exceptions, and sends what Message leaves
 * on to the default.
 */
#include "ui/win32/NativeWindow.h"

#include <windows.h>

#include "ui/win32/GdiObjects.h"
#include "ui/win32/NativeCursor.h"
#include "ui/win32/NativeInput.h"
#include "system/windows/Wide.h"

namespace {

HWND AsWindow(TWindowHandle handle) { return static_cast<HWND>(handle); }

// The object stored in the window's user data; null before it is set and after Destroy clears it.
TNativeWindow* Owner(HWND window) { return reinterpret_cast<TNativeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA)); }

}  // namespace

std::function<void(std::exception_ptr)> TNativeWindow::OnEscapedException;
// The one window, across all of them, that last asked for a leave notice.
TNativeWindow* TNativeWindow::pointerTracker_ = nullptr;

TNativeWindow::~TNativeWindow() {
    // Cancelling first keeps the static tracker from pointing at a destroyed object.
    StopTrackingPointer();
    Destroy();
}

void TNativeWindow::TrackPointer() {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = AsWindow(handle_);
    ::TrackMouseEvent(&track);
    pointerTracker_ = this;
}

void TNativeWindow::StopTrackingPointer() {
    if (pointerTracker_ != this) return;
    // Cleared before the handle check, so a window already destroyed still gives up the tracker.
    pointerTracker_ = nullptr;
    if (handle_ == nullptr) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE | TME_CANCEL;
    track.hwndTrack = AsWindow(handle_);
    ::TrackMouseEvent(&track);
}

void TNativeWindow::Destroy() {
    if (handle_ != nullptr && ::IsWindow(AsWindow(handle_))) {
        // No message reaches a half-destroyed object.
        ::SetWindowLongPtrW(AsWindow(handle_), GWLP_USERDATA, 0);
        // A subclassed control gets its own procedure back, so its destruction messages reach the
        // control alone.
        if (inherited_ != nullptr)
            ::SetWindowLongPtrW(AsWindow(handle_), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(inherited_));
        ::DestroyWindow(AsWindow(handle_));
    }
    // Also reached when the system already destroyed the window, as after WM_NCDESTROY.
    handle_ = nullptr;
}

void TNativeWindow::Create(const wchar_t* className, const wchar_t* text, unsigned long style, unsigned long exStyle,
                           TWindowHandle parent, int left, int top, int width, int height) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    // Each class name is registered once per module; later windows of the class reuse that first
    // registration, procedure and icon included.
    if (!::GetClassInfoExW(instance, className, &known)) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = reinterpret_cast<WNDPROC>(&TNativeWindow::Procedure);
        windowClass.hInstance = instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = className;
        // The program's own icon, resource 1, where it carries one.
        windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
        if (windowClass.hIcon == nullptr) windowClass.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        ::RegisterClassExW(&windowClass);
    }
    // The object is known from WM_NCCREATE on, through the creation parameter.
    handle_ = ::CreateWindowExW(exStyle, className, text, style, left, top, width, height, AsWindow(parent), nullptr,
                                instance, this);
}

void TNativeWindow::CreateOfClass(const wchar_t* className, const wchar_t* text, unsigned long style,
                                  unsigned long exStyle, TWindowHandle parent, int left, int top, int width,
                                  int height) {
    const HWND window = ::CreateWindowExW(exStyle, className, text, style, left, top, width, height,
                                          AsWindow(parent), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return;
    handle_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The user data is set before the procedure is swapped, so SubclassProcedure finds the object
    // on the first message it receives.
    inherited_ = reinterpret_cast<void*>(::SetWindowLongPtrW(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TNativeWindow::SubclassProcedure)));
}

intptr_t __stdcall TNativeWindow::Procedure(TWindowHandle handle, unsigned message, uintptr_t wParam,
                                            intptr_t lParam) {
    const HWND window = AsWindow(handle);
    // Messages that come before WM_NCCREATE find no object stored and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TNativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->handle_ = handle;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (TNativeWindow* self = Owner(window)) return self->Dispatch(message, wParam, lParam);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

intptr_t __stdcall TNativeWindow::SubclassProcedure(TWindowHandle handle, unsigned message, uintptr_t wParam,
                                                    intptr_t lParam) {
    if (TNativeWindow* self = Owner(AsWindow(handle))) return self->Dispatch(message, wParam, lParam);
    return ::DefWindowProcW(AsWindow(handle), message, wParam, lParam);
}

intptr_t TNativeWindow::Dispatch(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // Only over the client area; the borders keep their sizing cursors.
    if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT && WaitCursorShown()) {
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
        return TRUE;
    }
    intptr_t result = 0;
    bool handled = false;
    try {
        // A mouse move over any other window ends the previous tracker's request and calls its
        // PointerLeft; tracking is stopped first, so the tracker is already cleared when
        // PointerLeft runs.
        if (message == WM_MOUSEMOVE && pointerTracker_ != nullptr && pointerTracker_ != this) {
            TNativeWindow* left = pointerTracker_;
            left->StopTrackingPointer();
            left->PointerLeft();
        }
        if (message == WM_DROPFILES && OnDropFiles) {
            DroppedFiles(wParam);
            // Dropped files are consumed here, so Message never sees WM_DROPFILES while
            // OnDropFiles is set.
            return 0;
        }
        handled = Message(message, wParam, lParam, result);
    } catch (...) {
        // The exception is kept from crossing the system's call into the procedure; it goes to
        // OnEscapedException and the message falls to the default handling.
        if (OnEscapedException) OnEscapedException(std::current_exception());
        handled = false;
        result = 0;
    }
    if (!handled) result = Default(message, wParam, lParam);
    // After WM_NCDESTROY the window is gone; clearing handle_ makes a later Destroy skip it.
    if (message == WM_NCDESTROY) handle_ = nullptr;
    return result;
}

void TNativeWindow::AcceptFiles(bool accept) { ::DragAcceptFiles(AsWindow(handle_), accept ? TRUE : FALSE); }

void TNativeWindow::DroppedFiles(uintptr_t drop) {
    const TDropHandle handle(reinterpret_cast<HDROP>(drop));
    std::vector<std::string> files;
    // An index of 0xFFFFFFFF asks for the number of files.
    const UINT count = ::DragQueryFileW(handle.Get(), 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        // The first query gives the length without the NUL, hence the +1; the second fills the
        // buffer, and the string is cut to the length it copied.
        std::wstring name(::DragQueryFileW(handle.Get(), index, nullptr, 0) + 1, L'\0');
        name.resize(::DragQueryFileW(handle.Get(), index, name.data(), static_cast<UINT>(name.size())));
        files.push_back(Narrow(name));
    }
    POINT point{};
    ::DragQueryPoint(handle.Get(), &point);
    // The drop has ended for its source by now, so whatever the handler shows holds no one.
    if (OnDropFiles) OnDropFiles(files, ShiftStateNow(), point.x, point.y);
}

intptr_t TNativeWindow::Default(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // For a subclassed control the default is its own procedure, not DefWindowProcW.
    if (inherited_ != nullptr)
        return ::CallWindowProcW(reinterpret_cast<WNDPROC>(inherited_), AsWindow(handle_), message, wParam, lParam);
    return ::DefWindowProcW(AsWindow(handle_), message, wParam, lParam);
}

// The base handles nothing, so every message goes on to Default.
bool TNativeWindow::Message(unsigned, uintptr_t, intptr_t, intptr_t&) { return false; }

void TNativeWindow::SetBounds(int left, int top, int width, int height) {
    ::SetWindowPos(AsWindow(handle_), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

TScreenRect TNativeWindow::Bounds() const {
    RECT rect{};
    ::GetWindowRect(AsWindow(handle_), &rect);
    // A child's rectangle is turned into its parent's client coordinates; a window that is not a
    // child keeps screen coordinates.
    if (const HWND parent = ::GetParent(AsWindow(handle_)); parent != nullptr && (::GetWindowLongW(AsWindow(handle_), GWL_STYLE) & WS_CHILD))
        ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

int TNativeWindow::ClientWidth() const {
    RECT rect{};
    ::GetClientRect(AsWindow(handle_), &rect);
    // The client rectangle starts at 0, so its right edge is the width.
    return rect.right;
}

int TNativeWindow::ClientHeight() const {
    RECT rect{};
    ::GetClientRect(AsWindow(handle_), &rect);
    return rect.bottom;
}

void TNativeWindow::SetText(const std::string& text) { ::SetWindowTextW(AsWindow(handle_), Widen(text).c_str()); }

std::string TNativeWindow::Text() const {
    // Room for the reported length plus the NUL; the string is then cut to what GetWindowTextW
    // copied.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(AsWindow(handle_))) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(AsWindow(handle_), text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

void TNativeWindow::SetVisible(bool visible) {
    ::ShowWindow(AsWindow(handle_), visible ? SW_SHOWNA : SW_HIDE);
}

bool TNativeWindow::Visible() const { return ::IsWindowVisible(AsWindow(handle_)) != FALSE; }

// Marks the whole window for painting with its background erased; the paint waits for the message
// loop, unlike Repaint, which paints it and its children before returning.
void TNativeWindow::Invalidate() { ::InvalidateRect(AsWindow(handle_), nullptr, TRUE); }

void TNativeWindow::Repaint() {
    ::RedrawWindow(AsWindow(handle_), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TNativeWindow::SetFocus() { ::SetFocus(AsWindow(handle_)); }

// True only when this window itself, not a child of it, has the focus.
bool TNativeWindow::Focused() const { return ::GetFocus() == AsWindow(handle_); }
