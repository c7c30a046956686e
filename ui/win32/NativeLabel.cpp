/*
 * Wraps the system's static control as one label. It is made through CreateOfClass, so its
 * messages pass through TNativeWindow before the control's own procedure. Text is measured in
 * whatever font the control holds. A tooltip window is made for the first non-empty hint, then
 * kept and updated in place. Setting the alignment or placing the label repaints all of it.
 */
#include "ui/win32/NativeLabel.h"

#include <windows.h>
#include <commctrl.h>

#include "ui/win32/GdiObjects.h"
#include "system/windows/Wide.h"

namespace {

HWND AsWindow(TWindowHandle handle) { return static_cast<HWND>(handle); }

// The alignment bits SetAlignment clears before setting one, so a label never carries two.
constexpr DWORD AlignmentStyles = SS_LEFT | SS_RIGHT | SS_CENTER;

}  // namespace

TNativeLabel::TNativeLabel(TWindowHandle parent, void* font) : font_(font) {
    // SS_NOTIFY lets the pointer reach the label, for its tooltip.
    CreateOfClass(L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE | SS_NOTIFY, 0,
                  parent, 0, 0, 0, 0);
    // With a null font no WM_SETFONT is sent and the control keeps the system's font; FALSE leaves
    // the redraw to the first paint.
    if (font_ != nullptr) ::SendMessageW(AsWindow(Handle()), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

TNativeLabel::~TNativeLabel() {
    // The tooltip, owned by the label, goes here, before the base destructor destroys the label
    // itself.
    if (tooltip_ != nullptr) ::DestroyWindow(static_cast<HWND>(tooltip_));
}

void TNativeLabel::SetAlignment(int alignment) {
    const HWND label = AsWindow(Handle());
    // Any value other than 1 or 2 gives left alignment.
    const DWORD style = alignment == 1 ? SS_RIGHT : alignment == 2 ? SS_CENTER : SS_LEFT;
    ::SetWindowLongW(label, GWL_STYLE, static_cast<LONG>((::GetWindowLongW(label, GWL_STYLE) & ~AlignmentStyles) | style));
    ::InvalidateRect(label, nullptr, TRUE);
}

int TNativeLabel::TextWidth(const std::string& text) const {
    const HWND label = AsWindow(Handle());
    const TWindowDevice device(label);
    // The font is asked of the control rather than taken from font_, so the measure follows any
    // font set on it since.
    const auto font = reinterpret_cast<HGDIOBJ>(::SendMessageW(label, WM_GETFONT, 0, 0));
    const TSelection selection(device.Get(), font);
    const std::wstring wide = Widen(text);
    SIZE size{};
    ::GetTextExtentPoint32W(device.Get(), wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx;
}

int TNativeLabel::TextHeight() const {
    const HWND label = AsWindow(Handle());
    const TWindowDevice device(label);
    const auto font = reinterpret_cast<HGDIOBJ>(::SendMessageW(label, WM_GETFONT, 0, 0));
    const TSelection selection(device.Get(), font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(device.Get(), &metrics);
    // tmHeight covers ascent and descent, without the external leading.
    return metrics.tmHeight;
}

void TNativeLabel::SetHint(const std::string& hint) {
    const HWND label = AsWindow(Handle());
    if (tooltip_ == nullptr) {
        // An empty hint before any tooltip exists makes no window at all.
        if (hint.empty()) return;
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&controls);
        tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, label, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
        // If the tooltip can't be made the hint is dropped, and the next non-empty SetHint tries
        // again.
        if (tooltip_ == nullptr) return;
    }
    std::wstring text = Widen(hint);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId the label's handle, so the tip covers the whole label; TTF_SUBCLASS
    // lets the tooltip watch the label's mouse messages itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ::GetParent(label);
    tool.uId = reinterpret_cast<UINT_PTR>(label);
    // The tooltip copies the text during the message, so the local string need only live until the
    // SendMessageW returns.
    tool.lpszText = text.data();
    const auto tooltip = static_cast<HWND>(tooltip_);
    if (hint.empty()) {
        if (hinted_) ::SendMessageW(tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        hinted_ = false;
    } else if (!hinted_) {
        // hinted_ records whether the add succeeded, so a failed add is tried again on the next
        // hint and is never deleted.
        hinted_ = ::SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
    } else {
        ::SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TNativeLabel::Place(int left, int top, int width, int height) {
    const HWND label = AsWindow(Handle());
    ::SetWindowPos(label, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    ::InvalidateRect(label, nullptr, TRUE);
}

// Every message goes on to the static control's own procedure.
bool TNativeLabel::Message(unsigned, uintptr_t, intptr_t, intptr_t&) { return false; }
