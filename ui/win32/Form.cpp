/*
 * Backs TForm with a TFormImpl whose TNativeForm window supplies the caption, font, DPI and window
 * state. A form's bounds are its client area on the screen, so BoundsRect and SetBoundsRect go
 * through ClientBounds and SetClientBounds, which allow for the frame. The constructor routes the
 * native window's resize and state-change callbacks to the form's own events.
 */
#include "ui/win32/ControlImpl.h"

TRect TFormImpl::BoundsRect() {
    const TScreenRect client = window.ClientBounds();
    return Bounds(client.left, client.top, client.width, client.height);
}

void TFormImpl::SetBoundsRect(const TRect& bounds) {
    window.SetClientBounds({bounds.Left, bounds.Top, bounds.Width(), bounds.Height()});
}

// Holds only because every TForm is built with a TFormImpl; the static_cast does no check.
TFormImpl& FormImplOf(const TForm& form) { return static_cast<TFormImpl&>(form.Native()); }

TForm::TForm(TComponent* Owner) : TControl(Owner, std::make_unique<TFormImpl>()) {
    TNativeForm& window = FormImplOf(*this).window;
    window.OnResize = [this] {
        if (OnResize) OnResize(this);
    };
    window.OnWindowStateChange = [this] {
        if (OnWindowStateChange) OnWindowStateChange(this);
    };
}

TForm::~TForm() {
    // The pieces on the form go while its window is still there.
    DestroyComponents();
}

std::string TForm::Caption() const { return FormImplOf(*this).window.Text(); }

void TForm::SetCaption(const std::string& caption) { FormImplOf(*this).window.SetText(caption); }

void TForm::SetFont(const std::string& family, int pixelSize) { FormImplOf(*this).window.SetFont(family, pixelSize); }

int TForm::PixelsPerInch() const { return FormImplOf(*this).window.PixelsPerInch(); }

void TForm::Show() { FormImplOf(*this).window.Show(); }

bool TForm::Maximized() const { return FormImplOf(*this).window.Maximized(); }

bool TForm::Minimized() const { return FormImplOf(*this).window.Minimized(); }

// The window has no full-screen state of its own.
bool TForm::FullScreen() const { return false; }

void TForm::Maximize() { FormImplOf(*this).window.Maximize(); }

void TForm::BringToForeground() { FormImplOf(*this).window.BringToForeground(); }
