/*
 * Hands the widget layer's clipboard text to the native clipboard code.
 */
#include "ui/Widgets.h"
#include "ui/win32/NativeClipboard.h"

bool SetClipboardText(const std::string& text) { return SetNativeClipboardText(text); }
