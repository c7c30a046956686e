/*
 * Reads the modifier keys and mouse buttons from the system's key state, and turns virtual-key
 * codes into the program's TKey values for the window pieces to report with their key messages.
 */
#include "ui/win32/NativeInput.h"

#include <windows.h>

namespace {

// The high bit of GetKeyState is set while the key is down, as of the message the thread is
// handling.
bool Down(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

}  // namespace

unsigned ShiftStateNow() {
    unsigned state = 0;
    if (Down(VK_SHIFT)) state |= 1;
    if (Down(VK_MENU)) state |= 2;
    if (Down(VK_CONTROL)) state |= 4;
    if (Down(VK_LBUTTON)) state |= 8;
    if (Down(VK_RBUTTON)) state |= 16;
    if (Down(VK_MBUTTON)) state |= 32;
    return state;
}

TKey KeyOfVirtualKey(uintptr_t virtualKey, bool shift) {
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return static_cast<TKey>(static_cast<int>(TKey::A) + static_cast<int>(virtualKey - 'A'));
    switch (virtualKey) {
    case VK_ADD: return TKey::Plus;
    case VK_OEM_PLUS: return shift ? TKey::Plus : TKey::Equal;  // the key of '=' and '+'
    case VK_SUBTRACT:
    case VK_OEM_MINUS: return TKey::Minus;
    case '0':
    case VK_NUMPAD0: return TKey::Digit0;
    case '1':
    case VK_NUMPAD1: return TKey::Digit1;
    case VK_LEFT: return TKey::Left;
    case VK_RIGHT: return TKey::Right;
    case VK_UP: return TKey::Up;
    case VK_DOWN: return TKey::Down;
    case VK_SPACE: return TKey::Space;
    case VK_OEM_4: return TKey::BracketLeft;  // '[' on US layouts
    case VK_OEM_6: return TKey::BracketRight;
    case VK_OEM_COMMA: return TKey::Comma;
    case VK_OEM_PERIOD: return TKey::Period;
    case VK_ESCAPE: return TKey::Escape;
    // Any key not listed gives TKey::Other, including the digits 2 to 9.
    default: return TKey::Other;
    }
}
