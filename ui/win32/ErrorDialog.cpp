/*
 * Shows a modal error box, with the detail after a blank line when there is one.
 */
#include "ui/win32/ErrorDialog.h"

#include <windows.h>

#include "system/windows/Wide.h"

void ShowErrorDialog(const std::string& message, const std::string& detail) {
    const std::string text = detail.empty() ? message : message + "\n\n" + detail;
    ::MessageBoxW(::GetActiveWindow(), Widen(text).c_str(), L"Skyvane", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
