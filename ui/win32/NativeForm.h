#pragma once

// The program's top-level window: a frame with a caption around a client area of the button face's
// colour, in which the other pieces lie. Closing it ends the message loop.

#include <functional>
#include <string>

#include "ui/win32/NativeWindow.h"

class TNativeForm : public TNativeWindow {
public:
    TNativeForm();
    ~TNativeForm() override;

    // The client area on the screen.
    TScreenRect ClientBounds() const;
    void SetClientBounds(const TScreenRect& bounds);

    // `family` at `pixelSize` pixels high, for the form and the pieces on it; the handle stays the
    // form's.
    void SetFont(const std::string& family, int pixelSize);
    void* Font() const;  // an HFONT
    // The DPI of the monitor the window is on (its system DPI before Windows 10 1607).
    int PixelsPerInch() const;

    void Show();
    bool Maximized() const;
    bool Minimized() const;
    void Maximize();
    void BringToForeground();

    std::function<void()> OnResize;
    std::function<void()> OnWindowStateChange;

protected:
    bool Message(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;

private:
    void* font_ = nullptr;
    void* focus_ = nullptr;  // the piece that had the keyboard when the window was last active
    int state_ = 0;  // SIZE_RESTORED, SIZE_MINIMIZED or SIZE_MAXIMIZED, as the last WM_SIZE said
};
