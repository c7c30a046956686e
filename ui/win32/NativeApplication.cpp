/*
 * Runs the Win32 message loop and reads the user's decimal separator.
 */
#include "ui/win32/NativeApplication.h"

#include <windows.h>

#include "system/windows/Wide.h"

int RunMessageLoop() {
    MSG message{};
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        // GetMessageW returns -1 on error, which ends with status 1; 0 is WM_QUIT, whose wParam
        // becomes the exit status.
        if (got == -1) return 1;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

std::string LocaleDecimalSeparator() {
    wchar_t separator[8] = {};
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) <= 1) return ".";
    return Narrow(separator);
}
