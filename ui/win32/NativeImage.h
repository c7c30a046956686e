#pragma once

// The image view's window: it paints the pixel rows its owner gives for each exposed part, fills
// the rest with the window's colour, and reports the pointer moving over it and leaving it.

#include <functional>

#include "ui/win32/DibRows.h"
#include "ui/win32/NativeWindow.h"

class TNativeScrollBox;

class TNativeImage : public TNativeWindow {
public:
    // The content of `box`, or with none a window of its own.
    explicit TNativeImage(TNativeScrollBox* box);

    // The window's size, its place left to the box.
    void SetSize(int width, int height);

    void Invalidate() override;
    bool Stale() const override { return stale_; }

    bool PointerInside() const;
    // Where the pointer is, in the window's pixels.
    void PointerPosition(int& x, int& y) const;

    // The rows that cover the exposed rectangle (left, top, right, bottom); false when the picture
    // covers none of it.
    std::function<bool(int left, int top, int right, int bottom, TDibPaint& paint)> OnPaint;
    std::function<void(int x, int y)> OnMouseMove;
    std::function<void()> OnMouseLeave;

protected:
    bool Message(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;

    void PointerLeft() override;

private:
    void Paint();

    TNativeScrollBox* box_;
    bool tracking_ = false;  // a leave notice is asked for
    bool stale_ = false;     // the whole view waits for its paint, as after a zoom
};
