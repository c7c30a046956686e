#include "ui/win32/NativeScrollBox.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>

#include "ui/win32/NativeInput.h"

namespace {

HWND AsWindow(TWindowHandle handle) { return static_cast<HWND>(handle); }

// The distance of one arrow click or key press, and of one wheel notch's three lines.
constexpr int LineStep = 20;
constexpr int WheelLines = 3;

int BarOf(bool vertical) { return vertical ? SB_VERT : SB_HORZ; }

}  // namespace

TNativeScrollBox::TNativeScrollBox(TWindowHandle parent) {
    if (parent != nullptr)
        Create(L"SkyvaneScrollBox", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN, WS_EX_CLIENTEDGE,
               parent, 0, 0, 100, 100);
    else
        Create(L"SkyvaneScrollBox", L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, nullptr, CW_USEDEFAULT,
               CW_USEDEFAULT, 300, 200);
}

void TNativeScrollBox::SetContent(TNativeWindow* content) {
    content_ = content;
    Layout();
}

void TNativeScrollBox::ContentResized() { Layout(); }

void TNativeScrollBox::SizeWithoutBars(int& width, int& height) const {
    RECT frame{0, 0, 0, 0};
    const HWND box = AsWindow(Handle());
    ::AdjustWindowRectEx(&frame, ::GetWindowLongW(box, GWL_STYLE) & ~(WS_HSCROLL | WS_VSCROLL), FALSE,
                         ::GetWindowLongW(box, GWL_EXSTYLE));
    RECT outer{};
    ::GetWindowRect(box, &outer);
    width = std::max(0, static_cast<int>((outer.right - outer.left) - (frame.right - frame.left)));
    height = std::max(0, static_cast<int>((outer.bottom - outer.top) - (frame.bottom - frame.top)));
}

int TNativeScrollBox::MostPosition(bool vertical) const {
    if (content_ == nullptr) return 0;
    const TScreenRect content = content_->Bounds();
    const int room = vertical ? ClientHeight() : ClientWidth();
    return std::max(0, (vertical ? content.height : content.width) - room);
}

void TNativeScrollBox::Layout() {
    if (laying_) return;
    laying_ = true;
    const HWND box = AsWindow(Handle());
    const TScreenRect content = content_ != nullptr ? content_->Bounds() : TScreenRect{};
    const int before[2] = {position_[0], position_[1]};
    // A bar that shows takes room from the other direction, which may then need its bar too:
    // the system shows a bar whose page is smaller than its range, and a second pass settles it.
    for (int pass = 0; pass < 2; ++pass) {
        for (const bool vertical : {false, true}) {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            info.nMin = 0;
            info.nMax = std::max(0, (vertical ? content.height : content.width) - 1);
            info.nPage = static_cast<UINT>(std::max(0, vertical ? ClientHeight() : ClientWidth()));
            position_[vertical] = std::clamp(position_[vertical], 0, MostPosition(vertical));
            info.nPos = position_[vertical];
            ::SetScrollInfo(box, BarOf(vertical), &info, TRUE);
        }
    }
    if (content_ != nullptr)
        ::SetWindowPos(AsWindow(content_->Handle()), nullptr, -position_[0], -position_[1], 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    laying_ = false;
    // A range that shrank below a position moved it.
    if ((position_[0] != before[0] || position_[1] != before[1]) && OnPositionChange) OnPositionChange();
}

void TNativeScrollBox::SetPosition(bool vertical, int position) {
    position = std::clamp(position, 0, MostPosition(vertical));
    const int change = position_[vertical] - position;
    if (change == 0) return;
    position_[vertical] = position;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    ::SetScrollInfo(AsWindow(Handle()), BarOf(vertical), &info, TRUE);
    if (content_ != nullptr && content_->Stale()) {
        // What the content shows is about to be painted afresh: moving it would show stale
        // pixels in new places until then.
        ::SetWindowPos(AsWindow(content_->Handle()), nullptr, -position_[0], -position_[1], 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    } else {
        // The content moves with what it showed; only the part that comes into view is painted.
        ::ScrollWindowEx(AsWindow(Handle()), vertical ? 0 : change, vertical ? change : 0, nullptr, nullptr, nullptr,
                         nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    }
    if (OnPositionChange) OnPositionChange();
}

void TNativeScrollBox::UserScroll(bool vertical, int position) {
    if (OnUserScroll) OnUserScroll();
    SetPosition(vertical, position);
}

void TNativeScrollBox::BarMessage(bool vertical, unsigned request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ::GetScrollInfo(AsWindow(Handle()), BarOf(vertical), &info);
    const int page = static_cast<int>(info.nPage);
    int position = position_[vertical];
    switch (request) {
    case SB_LINEUP: position -= LineStep; break;
    case SB_LINEDOWN: position += LineStep; break;
    case SB_PAGEUP: position -= page; break;
    case SB_PAGEDOWN: position += page; break;
    case SB_TOP: position = 0; break;
    case SB_BOTTOM: position = MostPosition(vertical); break;
    // The 32-bit track position: the message's own is 16 bits.
    case SB_THUMBTRACK:
        if (!tracking_[vertical]) return;
        position = info.nTrackPos;
        break;
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    default: return;
    }
    UserScroll(vertical, position);
}

void TNativeScrollBox::Wheel(bool vertical, int delta) {
    // Finer wheels add up to whole notches.
    wheelTurn_[vertical] += delta;
    const int notches = wheelTurn_[vertical] / WHEEL_DELTA;
    wheelTurn_[vertical] -= notches * WHEEL_DELTA;
    if (notches == 0) return;
    // Away from the user scrolls up, or left.
    UserScroll(vertical, position_[vertical] - notches * WheelLines * LineStep);
}

bool TNativeScrollBox::Message(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    const HWND box = AsWindow(Handle());
    switch (message) {
    case WM_SIZE:
        Layout();
        return false;
    case WM_HSCROLL:
    case WM_VSCROLL:
        BarMessage(message == WM_VSCROLL, LOWORD(wParam));
        result = 0;
        return true;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(box, &point);
        RECT client{};
        ::GetClientRect(box, &client);
        const bool overClient = ::PtInRect(&client, point) != FALSE;
        if (message == WM_MOUSEWHEEL && overClient && OnMouseWheel &&
            OnMouseWheel(delta, ShiftStateNow(), point.x, point.y)) {
            result = 0;
            return true;
        }
        // Without a vertical range the wheel scrolls sideways; the tilt always does.
        const bool vertical = message == WM_MOUSEWHEEL && MostPosition(true) > 0;
        Wheel(vertical, message == WM_MOUSEHWHEEL ? -delta : delta);
        result = 0;
        return true;
    }
    case WM_SYSKEYDOWN:
        // Alt with a key: the program's shortcuts first, the system's menu keys otherwise.
        if (OnKeyDown && OnKeyDown(wParam, ShiftStateNow())) {
            result = 0;
            return true;
        }
        return false;
    case WM_KEYDOWN: {
        if (OnKeyDown && OnKeyDown(wParam, ShiftStateNow())) {
            result = 0;
            return true;
        }
        switch (wParam) {
        case VK_UP: UserScroll(true, position_[1] - LineStep); break;
        case VK_DOWN: UserScroll(true, position_[1] + LineStep); break;
        case VK_LEFT: UserScroll(false, position_[0] - LineStep); break;
        case VK_RIGHT: UserScroll(false, position_[0] + LineStep); break;
        case VK_PRIOR: UserScroll(true, position_[1] - ClientHeight()); break;
        case VK_NEXT: UserScroll(true, position_[1] + ClientHeight()); break;
        default: return false;
        }
        result = 0;
        return true;
    }
    case WM_LBUTTONDOWN:
        ::SetFocus(box);
        return false;
    default:
        return false;
    }
}
