/*
 * Keeps a label's caption and hint in its TLabelImpl and passes them to the native label window,
 * skipping values that have not changed. With autoSize on, the constructor and each caption change
 * resize the label to FittedSize: the caption's text width, and either the fixed height once one
 * is set or the font's text height.
 */
#include "ui/win32/ControlImpl.h"

namespace {

TLabelImpl& LabelImplOf(const TLabel& label) { return static_cast<TLabelImpl&>(label.Native()); }

void FitToCaption(TLabel& label) {
    const TLabelImpl& impl = LabelImplOf(label);
    if (!impl.autoSize) return;
    const TSize fitted = label.FittedSize();
    label.SetSize(fitted.Width, fitted.Height);
}

}  // namespace

void TLabelImpl::SetBoundsRect(const TRect& bounds) {
    window.Place(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
}

// The label is a child of the form's window and gets the form's font handle as it stands at
// construction, which the first fit measures with.
TLabel::TLabel(TForm& parent)
    : TControl(&parent, std::make_unique<TLabelImpl>(FormImplOf(parent).window.Handle(), FormImplOf(parent).window.Font())) {
    FitToCaption(*this);
}

TLabel::~TLabel() = default;

std::string TLabel::Caption() const { return LabelImplOf(*this).caption; }

void TLabel::SetCaption(const std::string& caption) {
    TLabelImpl& impl = LabelImplOf(*this);
    if (caption == impl.caption) return;
    impl.caption = caption;
    impl.window.SetText(caption);
    FitToCaption(*this);
}

bool TLabel::AutoSize() const { return LabelImplOf(*this).autoSize; }

void TLabel::SetAutoSize(bool autoSize) {
    LabelImplOf(*this).autoSize = autoSize;
    FitToCaption(*this);
}

TSize TLabel::FittedSize() const {
    const TLabelImpl& impl = LabelImplOf(*this);
    // fixedHeight stays -1 until SetFixedHeight is called, so any negative value means the text's
    // own height.
    return {impl.window.TextWidth(impl.caption), impl.fixedHeight >= 0 ? impl.fixedHeight : impl.window.TextHeight()};
}

void TLabel::SetAlignment(TAlignment alignment) {
    // Maps to the native window's codes: 1 for right, 2 for centre, 0 for anything else.
    LabelImplOf(*this).window.SetAlignment(alignment == taRightJustify ? 1 : alignment == taCenter ? 2 : 0);
}

void TLabel::SetFixedHeight(int height) {
    LabelImplOf(*this).fixedHeight = height;
    SetSize(Width(), height);
}

std::string TLabel::Hint() const { return LabelImplOf(*this).hint; }

void TLabel::SetHint(const std::string& hint) {
    TLabelImpl& impl = LabelImplOf(*this);
    if (hint == impl.hint) return;
    impl.hint = hint;
    impl.window.SetHint(hint);
}

int TLabel::TextWidth(const std::string& text) const { return LabelImplOf(*this).window.TextWidth(text); }
