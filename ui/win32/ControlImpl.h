#pragma once

// The Win32 windows behind the window pieces of ui/Widgets.h. This side of the pieces
// includes the graphics classes and so never the system's headers; the windows' own units
// (Native*.h) keep to plain types for it.

#include <cstdint>
#include <string>

#include "ui/Widgets.h"
#include "ui/win32/NativeForm.h"
#include "ui/win32/NativeImage.h"
#include "ui/win32/NativeLabel.h"
#include "ui/win32/NativeScrollBox.h"

struct TControl::Impl {
    virtual ~Impl() = default;
    virtual TNativeWindow& Window() = 0;
    // The control's place: in its parent's client area, for a form the client area on the screen.
    virtual TRect BoundsRect();
    virtual void SetBoundsRect(const TRect& bounds);
};

struct TFormImpl : TControl::Impl {
    TNativeForm window;
    TNativeWindow& Window() override { return window; }
    TRect BoundsRect() override;
    void SetBoundsRect(const TRect& bounds) override;
};

struct TScrollBoxImpl : TControl::Impl {
    explicit TScrollBoxImpl(TWindowHandle parent) : window(parent) {}
    TNativeScrollBox window;
    TNativeWindow& Window() override { return window; }
};

struct TLabelImpl : TControl::Impl {
    TLabelImpl(TWindowHandle parent, void* font) : window(parent, font) {}
    TNativeLabel window;
    std::string caption;
    std::string hint;
    bool autoSize = true;
    int fixedHeight = -1;  // none
    TNativeWindow& Window() override { return window; }
    void SetBoundsRect(const TRect& bounds) override;
};

struct TImageImpl : TControl::Impl {
    explicit TImageImpl(TNativeScrollBox* box) : window(box) {}
    TNativeImage window;
    // What the last paint handed the window: the zoomed pixels, or the colours of the bitmap's own rows.
    TZoomedPicture::TPart part;
    uint32_t colours[256] = {};
    TNativeWindow& Window() override { return window; }
    // The image's place is the box's to keep: only its size is set.
    void SetBoundsRect(const TRect& bounds) override;
};

// The form's window behind a form.
TFormImpl& FormImplOf(const TForm& form);
TScrollBoxImpl& ScrollBoxImplOf(const TScrollBox& box);
