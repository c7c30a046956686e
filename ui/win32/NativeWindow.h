#pragma once

// One Win32 window that the window pieces stand on: it owns its handle, registers its window class
// once and hands every message to Message, which a piece overrides. The header leaves the system's
// headers out (see DibRows.h): handles and message arguments travel as plain integers here.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

using TWindowHandle = void*;  // an HWND

struct TScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
};

class TNativeWindow {
public:
    TNativeWindow() = default;
    virtual ~TNativeWindow();
    TNativeWindow(const TNativeWindow&) = delete;
    TNativeWindow& operator=(const TNativeWindow&) = delete;

    TWindowHandle Handle() const { return handle_; }

    // Where an exception that escapes a message's handling goes: it must not pass through the
    // system's code back to the message loop.
    static std::function<void(std::exception_ptr)> OnEscapedException;

    // Position and size in the parent's client area (a top-level window: on the screen, frame
    // included).
    void SetBounds(int left, int top, int width, int height);
    TScreenRect Bounds() const;
    int ClientWidth() const;
    int ClientHeight() const;

    void SetText(const std::string& text);  // UTF-8
    std::string Text() const;
    void SetVisible(bool visible);
    bool Visible() const;
    // Marks the whole client area for painting; Repaint paints it before returning.
    virtual void Invalidate();
    // Whether the window's pixels on the screen are all to be painted afresh, so that a scroll
    // has none worth moving.
    virtual bool Stale() const { return false; }
    void Repaint();
    void SetFocus();
    bool Focused() const;

    // Whether files dropped on the window (its children included, unless they take drops
    // themselves) go to OnDropFiles.
    void AcceptFiles(bool accept);
    // Files dropped at (x, y) of the client area, their names in UTF-8, with the shift state
    // (ShiftStateNow) at the drop.
    std::function<void(const std::vector<std::string>& files, unsigned shift, int x, int y)> OnDropFiles;

protected:
    // `className` is registered on first use with this class's procedure; `style` and `exStyle`
    // are the system's window styles; `parent` null for a top-level window.
    void Create(const wchar_t* className, const wchar_t* text, unsigned long style, unsigned long exStyle,
                TWindowHandle parent, int left, int top, int width, int height);
    // Creates a window of a class the system or another library registered (STATIC, ...), whose
    // procedure keeps its own messages: they reach Message through a subclass.
    void CreateOfClass(const wchar_t* className, const wchar_t* text, unsigned long style, unsigned long exStyle,
                       TWindowHandle parent, int left, int top, int width, int height);

    // Returns true with `result` set when it handled the message; the default procedure takes
    // the rest.
    virtual bool Message(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result);

    // Destroys the window, and its children with it, before the object goes.
    void Destroy();

    // The window that asked to hear when the pointer leaves it. The system tells it by
    // WM_MOUSELEAVE, but Wine misses a pointer that leaves a child for the part of the child that
    // its parent clips away; the pointer moving over another of the program's windows tells it too.
    void TrackPointer();
    void StopTrackingPointer();
    virtual void PointerLeft() {}

    // The window procedure of the class, or the one the subclassed window had.
    intptr_t Default(unsigned message, uintptr_t wParam, intptr_t lParam);

private:
    static intptr_t __stdcall Procedure(TWindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);
    static intptr_t __stdcall SubclassProcedure(TWindowHandle window, unsigned message, uintptr_t wParam,
                                                intptr_t lParam);
    intptr_t Dispatch(unsigned message, uintptr_t wParam, intptr_t lParam);
    void DroppedFiles(uintptr_t drop);

    static TNativeWindow* pointerTracker_;

    TWindowHandle handle_ = nullptr;
    void* inherited_ = nullptr;  // the subclassed window's own procedure
};
