#include "ui/win32/NativeInput.h"

#include <windows.h>

namespace {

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

int KeyOfVirtualKey(uintptr_t virtualKey, bool shift) {
    switch (virtualKey) {
    case VK_ADD: return 1;
    case VK_OEM_PLUS: return shift ? 1 : 2;  // the key of '=' and '+'
    case VK_SUBTRACT:
    case VK_OEM_MINUS: return 3;
    case '0':
    case VK_NUMPAD0: return 4;
    case '1':
    case VK_NUMPAD1: return 5;
    default: return 0;
    }
}
