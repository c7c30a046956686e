#pragma once

#include <string>

// The system clipboard's Unicode text: replaced by `text` (UTF-8); false when the system would not
// take it.
bool SetNativeClipboardText(const std::string& text);
