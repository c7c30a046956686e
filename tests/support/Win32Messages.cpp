#include "tests/support/Win32Messages.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "system/windows/Wide.h"

const int KeyMinus = VK_OEM_MINUS;
const int KeyZero = '0';
const int KeyRight = VK_RIGHT;
const int KeyBracketRight = VK_OEM_6;
const int KeyLetterO = 'O';
const int KeyControl = VK_CONTROL;
const int KeyAlt = VK_MENU;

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

void PressWithCtrl(int virtualKey) { PressWith(VK_CONTROL, virtualKey); }

void PressWith(int modifier, int virtualKey) {
    INPUT keys[4] = {};
    for (INPUT& key : keys) key.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = static_cast<WORD>(modifier);
    keys[1].ki.wVk = static_cast<WORD>(virtualKey);
    keys[2].ki.wVk = static_cast<WORD>(virtualKey);
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = static_cast<WORD>(modifier);
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    // Without a modifier (0) the key alone.
    const int first = modifier == 0 ? 1 : 0;
    const int count = modifier == 0 ? 2 : 4;
    ::SendInput(count, keys + first, sizeof(INPUT));
    // The keys arrive through the window system: give them time to come back.
    HandleMessagesFor(500);
}

void DropFilesOn(void* window, const std::vector<std::string>& names, int x, int y) {
    // DROPFILES, then each name and its terminating 0, then one more 0.
    std::wstring list;
    for (const std::string& name : names) list += Widen(name) + L'\0';
    list += L'\0';
    const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = {x, y};
    drop->fNC = FALSE;
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    // The receiver owns the record and ends it with DragFinish.
    ::SendMessageW(static_cast<HWND>(window), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    HandlePendingMessages();
}

bool AcceptsFiles(void* window) {
    return (::GetWindowLongW(static_cast<HWND>(window), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
}

std::vector<unsigned> ShownPixels(void* window) {
    const HWND handle = static_cast<HWND>(window);
    RECT client{};
    ::GetClientRect(handle, &client);
    const int width = client.right, height = client.bottom;
    std::vector<unsigned> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (pixels.empty()) return pixels;
    const HDC screen = ::GetDC(handle);
    const HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ::GdiFlush();
    const auto* source = static_cast<const unsigned*>(bits);
    for (size_t index = 0; index < pixels.size(); ++index) pixels[index] = source[index] & 0xFFFFFFu;
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(handle, screen);
    return pixels;
}
