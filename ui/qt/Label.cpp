/*
 * Backs a label with a QLabel on the form and keeps the one setting Qt lacks, whether the label
 * sizes itself to its text. While that is on, setting the caption or turning the setting on
 * resizes the label to its size hint; FittedSize gives the hint without resizing.
 */
#include "ui/qt/QtNative.h"

#include <QFontMetrics>

namespace {

struct LabelImpl : TControl::Impl {
    using Impl::Impl;
    // On by default, so a new label fits its text.
    bool autoSize = true;
};

// The cast holds because each label's Impl is made as a LabelImpl in its constructor.
LabelImpl& ImplOf(const TLabel& label) { return static_cast<LabelImpl&>(label.Native()); }

}  // namespace

TLabel::TLabel(TForm& parent) : TControl(&parent, std::make_unique<LabelImpl>(new QLabel(QtWidget(parent)))) {}

TLabel::~TLabel() = default;

std::string TLabel::Caption() const { return FromQt(QtLabel(*this)->text()); }

void TLabel::SetCaption(const std::string& caption) {
    QLabel& label = *QtLabel(*this);
    label.setText(ToQt(caption));
    // With auto size off the label keeps the size it had.
    if (AutoSize()) label.adjustSize();
}

bool TLabel::AutoSize() const { return ImplOf(*this).autoSize; }

void TLabel::SetAutoSize(bool autoSize) {
    ImplOf(*this).autoSize = autoSize;
    if (autoSize) QtLabel(*this)->adjustSize();
}

TSize TLabel::FittedSize() const { return FromQt(QtLabel(*this)->sizeHint()); }

void TLabel::SetAlignment(TAlignment alignment) {
    // Any alignment other than right or centre shows as left; the text is always centred
    // vertically.
    const Qt::Alignment horizontal = alignment == taRightJustify ? Qt::AlignRight
                                     : alignment == taCenter     ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
    QtLabel(*this)->setAlignment(horizontal | Qt::AlignVCenter);
}

// Sets both the least and the most height, so layouts cannot change it.
void TLabel::SetFixedHeight(int height) { QtLabel(*this)->setFixedHeight(height); }

std::string TLabel::Hint() const { return FromQt(QtLabel(*this)->toolTip()); }

void TLabel::SetHint(const std::string& hint) { QtLabel(*this)->setToolTip(ToQt(hint)); }

int TLabel::TextWidth(const std::string& text) const {
    // The width in pixels of `text` in the label's font, whatever the label's own text or size.
    return QtLabel(*this)->fontMetrics().horizontalAdvance(ToQt(text));
}
