/*
 * Moves a view between pictures and answers the window's questions about its loop, product and
 * caption. PlaceOf reads the picture point at the box's middle and GoTo puts that point back at
 * the middle of a picture at a given zoom, so a place read from one picture can be applied to the
 * next. Every loop query asks GreyLoop first and falls back to ColourLoop. LoopAt indexes the
 * loop's frames and LoopRate indexes the fixed rate table.
 */
#include "app/View.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>

#include "ui/ZoomSteps.h"

namespace {

// The loop's rates, in frames per second.
constexpr int LoopRates[] = {1, 2, 5, 10, 15, 20, 30};

}  // namespace

// The middle is taken as (client-1)/2, so an 801x601 client area gives (400, 300). Subtracting the
// image's offset turns box coordinates into the image's own before PicturePoint maps them to the
// picture.
TViewPlace PlaceOf(const TImage& image, const TScrollBox& box) {
    const TSize client = box.ClientSize();
    const TPoint middle{(client.Width - 1) / 2, (client.Height - 1) / 2};
    return {image.Zoom(), image.PicturePoint({static_cast<double>(middle.X - image.Left()),
                                              static_cast<double>(middle.Y - image.Top())})};
}

// The zoom is set first because both scroll positions are computed from the new zoom: centre (250,
// 100) at zoom 2 with middle (400, 300) asks for positions 100 and -100.
void GoTo(TImage& image, TScrollBox& box, const TViewPlace& place) {
    const TSize client = box.ClientSize();
    const TPoint middle{(client.Width - 1) / 2, (client.Height - 1) / 2};
    image.SetZoom(place.Zoom);
    box.SetPosition(TScrollBarKind::Horizontal, static_cast<int>(std::lround(place.Centre.X * image.Zoom() - middle.X)));
    box.SetPosition(TScrollBarKind::Vertical, static_cast<int>(std::lround(place.Centre.Y * image.Zoom() - middle.Y)));
}

// A grey loop wins over a colour one; with neither, the count is 0.
int TView::LoopCount() const {
    if (GreyLoop) return GreyLoop->Count();
    return ColourLoop ? ColourLoop->Count() : 0;
}

bool TView::LoopFrame(int index, TLoopFrameFacts& facts) const {
    if (GreyLoop) {
        const TLoopFrame* frame = GreyLoop->Frame(index);
        if (frame == nullptr) return false;
        facts = {frame->Path, frame->ScanTime, frame->Error, frame->Width, frame->Height};
        return true;
    }
    const TColourFrame* frame = ColourLoop ? ColourLoop->Frame(index) : nullptr;
    if (frame == nullptr) return false;
    // A colour frame's size comes from the picture made for it.
    facts = {frame->Path, frame->ScanTime, frame->Error, frame->Made.Picture->Width(), frame->Made.Picture->Height()};
    return true;
}

void TView::EndLoop() {
    GreyLoop.reset();
    ColourLoop.reset();
    LoopAt = -1;
}

void TView::StopLoop() {
    if (GreyLoop) GreyLoop->Stop();
    if (ColourLoop) ColourLoop->Stop();
}

void TView::StartLoop() {
    if (GreyLoop) {
        // hardware_concurrency may report 0, so at least 2 is assumed and one core is left free: 8
        // cores start 7 threads, 0 or 1 start 1.
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        GreyLoop->Start(static_cast<int>(cores - 1));
    }
    if (ColourLoop) ColourLoop->Start();
}

// LoopRate is an index, so the default 3 gives 10 frames per second.
int TView::FramesPerSecond() const { return LoopRates[LoopRate]; }

void TView::ChangeLoopRate(int steps) {
    // The sum is taken in long so that a negative step cannot wrap the unsigned index: 3 - 5 = -2
    // clamps to 0, which is 1 frame per second.
    const long rate = static_cast<long>(LoopRate) + steps;
    LoopRate = static_cast<size_t>(std::clamp<long>(rate, 0, static_cast<long>(std::size(LoopRates)) - 1));
}

std::string TView::LoopStatus(const std::string& note) const {
    TLoopFrameFacts facts;
    // Before the first frame LoopAt is -1, so the text reads "Loop 0/N" with no scan time.
    const bool made = LoopAt >= 0 && LoopFrame(LoopAt, facts);
    std::string text = "Loop " + std::to_string(LoopAt + 1) + "/" + std::to_string(LoopCount());
    if (made && facts.Error.empty() && !facts.ScanTime.empty()) text += "   " + facts.ScanTime;
    text += "   " + std::to_string(FramesPerSecond()) + " frames/s";
    if (ColourLoop) text += "   " + ProductWords(ColourLoop->Product());
    if (!note.empty()) text += "   " + note;
    return text;
}

std::string TView::PausedText(const TLoopFrameFacts& facts) const {
    return "   paused at " + std::to_string(LoopAt + 1) + "/" + std::to_string(LoopCount()) +
           (facts.ScanTime.empty() ? std::string() : ", " + facts.ScanTime);
}

TProduct TView::ProductAfter(TCommand command) const {
    switch (command) {
    case TCommand::TrueColour: return Shown == TProduct::TrueColour ? TProduct::Grey : TProduct::TrueColour;
    case TCommand::Enhance:
        // From the grey band or another product the first enhancement; after the last, grey.
        return Shown == TProduct::DvorakBD ? TProduct::Clouds
               : Shown == TProduct::Clouds ? TProduct::Grey
                                            : TProduct::DvorakBD;
    // Other commands step on from the product the user chose, not the one shown.
    default: return NextProduct(Product);
    }
}

std::string TView::Caption(double zoom) const {
    std::string caption = File.empty() ? "Skyvane" : "Skyvane - " + File;
    if (!ShownCaption.empty()) caption += " - " + ShownCaption;
    if (zoom != 1) caption += " - " + ZoomLabel(zoom);
    return caption;
}

std::string TView::StatusNote() const {
    // A reason for grey overrides the product name; a grey band shown as chosen adds nothing.
    if (!WhyGrey.empty()) return WhyGrey + ", shown grey";
    return Shown == TProduct::Grey ? std::string() : ProductWords(Shown);
}
