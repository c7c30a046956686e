#pragma once

// A frame with scroll bars around one content window, which it moves as it scrolls. The bars show
// when the content is larger than the room left for it; the positions stay within the range.

#include <functional>
#include "ui/win32/NativeWindow.h"

class TNativeScrollBox : public TNativeWindow {
public:
    // A child of `parent`, or with none a window of its own.
    explicit TNativeScrollBox(TWindowHandle parent);

    // The window scrolled; its size is read from it. Null for none.
    void SetContent(TNativeWindow* content);
    // To be called after the content's size changed.
    void ContentResized();

    int Position(bool vertical) const { return position_[vertical]; }
    void SetPosition(bool vertical, int position);
    bool Tracking(bool vertical) const { return tracking_[vertical]; }
    void SetTracking(bool vertical, bool tracking) { tracking_[vertical] = tracking; }

    // The box less its frame: the client area with no scroll bar showing.
    void SizeWithoutBars(int& width, int& height) const;

    std::function<void()> OnUserScroll;
    std::function<void()> OnPositionChange;
    // A key with its virtual-key code and shift state (ShiftStateNow); true when taken.
    std::function<bool(uintptr_t virtualKey, unsigned shift)> OnKeyDown;
    // The wheel turned by `delta` over point (x, y) of the client area; true when taken.
    std::function<bool(int delta, unsigned shift, int x, int y)> OnMouseWheel;

protected:
    bool Message(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;

private:
    // Sets the bars to the content's size and the room, and puts the content in its place.
    void Layout();
    int MostPosition(bool vertical) const;
    // A scroll the user asked for, by a bar, a key or the wheel.
    void UserScroll(bool vertical, int position);
    void BarMessage(bool vertical, unsigned request);
    void Wheel(bool vertical, int delta);

    TNativeWindow* content_ = nullptr;
    int position_[2] = {0, 0};
    bool tracking_[2] = {true, true};
    int wheelTurn_[2] = {0, 0};
    bool laying_ = false;
};
