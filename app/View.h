#pragma once

// What the window shows, in one object that the steps, the loop, the product keys, the readout and
// Ctrl+C all ask and change: which frame (its file and, while a loop plays or is paused, the loop
// and the frame's index in it), which product of it (as chosen, and as shown: the grey band where
// the frame lacks what the product needs), and where (the zoom and the picture point at the middle
// of the box, which a new picture of the same place keeps).

#include <memory>
#include <string>

#include "app/ColourLoop.h"
#include "app/KeyTable.h"
#include "app/Products.h"
#include "sequence/LoopFrames.h"
#include "ui/Widgets.h"

struct TViewPlace {
    double Zoom = 1;
    TPointF Centre;  // the picture point at the middle of the box's client area
};

// Where `image` is seen in `box`, and the same place given back to a new picture.
TViewPlace PlaceOf(const TImage& image, const TScrollBox& box);
void GoTo(TImage& image, TScrollBox& box, const TViewPlace& place);

// What a loop's frame says of itself, whichever product the loop plays.
struct TLoopFrameFacts {
    std::string Path;
    std::string ScanTime;
    std::string Error;  // why it is left out
    int Width = 0;
    int Height = 0;
};

struct TView {
    // The frame's file: the one shown, or the last one tried; the open dialog and the steps start
    // from it, the product keys colour it, the readout reads it.
    std::string File;
    // skyvane --band-from-file FILE, or Ctrl+B: names that give no band take band_id's.
    bool BandFromFile = false;

    // The frame's size and longitude as the status line says them (and where a loop paused).
    std::string FrameStatus;

    TProduct Product = TProduct::Grey;  // as the user chose it
    TProduct Shown = TProduct::Grey;    // what the picture is
    std::string ShownCaption;           // the shown product's caption; empty for the grey band
    std::string WhyGrey;                // why the chosen product is not shown, else empty

    // The loop while one plays or is paused: of grey frames or of the product's own.
    std::unique_ptr<TLoopFrames> GreyLoop;
    std::unique_ptr<TColourLoop> ColourLoop;
    int LoopAt = -1;  // the frame shown, -1 before the first
    size_t LoopRate = 3;  // into the rates the loop offers

    int FramesPerSecond() const;
    // The rate `steps` steps faster (or slower), within the rates offered.
    void ChangeLoopRate(int steps);

    bool Looping() const { return GreyLoop || ColourLoop; }
    int LoopCount() const;
    // The loop's frame at `index` once made, else false.
    bool LoopFrame(int index, TLoopFrameFacts& facts) const;
    void EndLoop();
    // Lets the loop's threads finish the frames in hand; they use no library until StartLoop.
    void StopLoop();
    void StartLoop();

    // "Loop 2/6   2019-10-27 20:05:27.5 UTC   5 frames/s   enhanced (bd)   NOTE"
    std::string LoopStatus(const std::string& note) const;
    // "   paused at 2/6, 2019-10-27 20:05:27.5 UTC", after the paused frame's size.
    std::string PausedText(const TLoopFrameFacts& facts) const;

    // The product a product key asks for: T the true colour and back, E the enhancements in turn
    // and back to grey, P every product in turn.
    TProduct ProductAfter(TCommand command) const;

    // "Skyvane - FILE - enhanced (bd) - 2:1": the file, the product shown, the zoom when not 1:1.
    std::string Caption(double zoom) const;
    // What the status line adds after the picture's size: the product, or why it is not shown.
    std::string StatusNote() const;
};
