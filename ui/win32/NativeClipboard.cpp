#include "ui/win32/NativeClipboard.h"

#include <cstring>

#include <windows.h>

#include "system/windows/Wide.h"

namespace {

// The clipboard takes data only from an owner window; one of our own, made for the call, so that no
// other window's clipboard messages change.
class TClipboardOwner {
public:
    TClipboardOwner()
        : window_(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr)) {}
    ~TClipboardOwner() {
        if (window_) ::DestroyWindow(window_);
    }
    TClipboardOwner(const TClipboardOwner&) = delete;
    TClipboardOwner& operator=(const TClipboardOwner&) = delete;
    HWND Window() const { return window_; }

private:
    HWND window_;
};

}  // namespace

bool SetNativeClipboardText(const std::string& text) {
    const std::wstring wide = Widen(text);
    const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    void* locked = ::GlobalLock(memory);
    if (!locked) {
        ::GlobalFree(memory);
        return false;
    }
    std::memcpy(locked, wide.c_str(), bytes);
    ::GlobalUnlock(memory);

    const TClipboardOwner owner;
    bool taken = false;
    if (owner.Window() && ::OpenClipboard(owner.Window())) {
        // Once set, the memory is the system's.
        taken = ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        ::CloseClipboard();
    }
    if (!taken) ::GlobalFree(memory);
    return taken;
}
