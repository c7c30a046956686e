#include "ui/win32/NativeCursor.h"

#include <windows.h>

namespace {

int waiting = 0;

}  // namespace

void BeginWaitCursor() {
    // A conversion holds the message loop, so no WM_SETCURSOR comes to ask: the cursor is set now.
    if (waiting++ == 0) ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
}

void EndWaitCursor() {
    if (waiting > 0 && --waiting == 0) ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
}

bool WaitCursorShown() { return waiting > 0; }
