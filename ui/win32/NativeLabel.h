#pragma once

// One line of text on the form: the system's static control in the form's font, centred
// vertically, with a tooltip when it has a hint.

#include <string>

#include "ui/win32/NativeWindow.h"

class TNativeLabel : public TNativeWindow {
public:
    // On `parent`, in `font` (an HFONT the parent keeps; null for the system's).
    TNativeLabel(TWindowHandle parent, void* font);
    ~TNativeLabel() override;

    // 0 left, 1 right, 2 centred: TAlignment's order.
    void SetAlignment(int alignment);
    int TextWidth(const std::string& text) const;
    int TextHeight() const;
    void SetHint(const std::string& hint);
    // Moved or sized, the label paints itself whole: the system would otherwise keep the old text's
    // pixels where a right-aligned caption has moved.
    void Place(int left, int top, int width, int height);

protected:
    bool Message(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;

private:
    void* font_ = nullptr;
    void* tooltip_ = nullptr;  // made with the first hint
    bool hinted_ = false;
};
