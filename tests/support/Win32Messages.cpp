#include "tests/support/Win32Messages.h"

#include <windows.h>

const int KeyMinus = VK_OEM_MINUS;
const int KeyZero = '0';

void HandlePendingMessages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void HandleMessagesFor(int milliseconds) {
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    do {
        HandlePendingMessages();
        ::Sleep(5);
    } while (::GetTickCount64() < end);
}

void PressWithCtrl(int virtualKey) {
    INPUT keys[4] = {};
    for (INPUT& key : keys) key.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_CONTROL;
    keys[1].ki.wVk = static_cast<WORD>(virtualKey);
    keys[2].ki.wVk = static_cast<WORD>(virtualKey);
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = VK_CONTROL;
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(4, keys, sizeof(INPUT));
    // The keys arrive through the window system: give them time to come back.
    HandleMessagesFor(500);
}
