#pragma once

// The program's one window: a scroll box showing the picture, a status line under it, the
// start-up timer that converts the file named on the command line, and the drop target that
// converts a file dropped on the picture.

#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "ui/Widgets.h"
#include "maps/ViewLines.h"
#include "road/Conversion.h"
#include "sequence/LoopFrames.h"
#include "products/PixelReading.h"
#include "goes/ScanGrouping.h"
#include "app/KeyTable.h"
#include "app/View.h"

class TForm1 : public TForm {
public:
    // `arguments` are the command-line arguments after the program name, byte for byte.
    explicit TForm1(std::vector<std::string> arguments);
    ~TForm1() override;

    TScrollBox* ScrollBox1;
    TImage* Image1;
    TLabel* LabelStatus = nullptr;
    TTimer* TimerStartup;
    TDropFileTarget* DropFileTarget;
    // The readout at the bottom right: the pixel under the pointer, or a word about the file.
    TLabel* LabelReadout = nullptr;

    void FormCreate(TObject* Sender);
    void TimerStartupTimer(TObject* Sender);
    void DropFileTargetDrop(TObject* Sender, TShiftState ShiftState, TPoint APoint, int& Effect);

private:
    // The form's own keys, which the zoom hands on: the key table's command, if it is taken now.
    bool FormKeyDown(TKey key, TShiftState shift);
    bool Perform(TCommand command);
    // Ctrl+O: the platform's open dialog, in the current file's folder; the chosen file goes the
    // road a drop goes.
    void OpenFromDialog();
    // Alt+Right / ] and Alt+Left / [: the next or previous file of the current file's product in
    // its folder, converted like a drop but at the user's view (zoom, centre and product), without
    // maximising.
    void StepThroughFolder(int steps);
    // Space: plays the loop of the current file's product, in the product shown (the last of its
    // files that fit the loop's memory), and pauses it, the shown frame then the open file.
    void PlayOrPauseLoop();
    void PauseLoop();
    // , and .: the loop's rate one step slower or faster.
    void ChangeLoopRate(int steps);
    void ShowNextLoopFrame();
    void ShowLoopStatus(const std::string& note);
    // Ends the loop, paused first so that the frame shown is the open file; the picture stays.
    void EndLoop();
    // Ctrl+B: the current file again, its band taken from band_id where the name gives none.
    void ReopenWithBandFromFile();
    void FormResize(TObject* Sender);
    void FormWindowStateChange(TObject* Sender);
    void ProcessFile(const std::string& FileName);
    // ProcessFile, or with `keepView` the same conversion at the zoom, centre and product the view has.
    void ConvertFile(const std::string& FileName, bool keepView);
    // Keeps the components at their distances from the window's edges.
    void ApplyAnchors();
    // The form description's pixels (at 96 DPI) at the screen's DPI.
    int Scaled(int pixels) const;
    void FitFontToScreen();
    // Maximises the window and lets it take the maximised size before returning.
    void MaximizeNow();
    // Sets the scroll positions that centre the picture in the scroll box.
    void CentrePicture();
    // Centres the picture once more when the window manager gives the maximised window its final
    // size after the conversion, unless the user has scrolled since.
    void CentreAgainIfTheBoxHasChanged();
    // The caption the view gives: the file, the product shown, the zoom when not 1:1.
    void ShowZoomInCaption();
    // The readout for the pointer at `point` of Image1, or, off the picture, the file's note.
    void ShowReadout(TPointF point);
    // `reading`: the text is that pixel's reading, shortened by its parts when the room is short.
    void ShowReadoutText(const std::string& text, bool reading = false);
    // Ctrl+C: the readout's whole text, after the file's name, onto the clipboard.
    bool CopyReadout();
    // Sizes the readout to its text, within the room the status line leaves.
    void FitReadout();
    // The readout for where the pointer rests, after the picture moved or zoomed under it.
    void ReadUnderThePointer();

    // Shows `product` of the view's frame. From a key (`fromKey`), a file that cannot make it
    // raises its error and one that lacks a band says so in the readout, the view unchanged; from
    // a step or a loop, the frame shows grey and the status line says why.
    void ShowProduct(TProduct product, bool fromKey);
    // Shows a colour picture made for the view's frame in place of its grey one, which is kept.
    void ShowProductPicture(TProductPicture& made, TProduct product);
    // Back to the frame's grey picture; nothing when it is shown.
    void ShowGreyPicture();
    // The grey picture back in the display bitmap, false when none was kept (a colour loop's frame).
    bool DropProductPicture();
    // The status line of the frame shown: its size and longitude, then the view's note.
    void ShowFrameStatus();

    TBitmap* FBitmap = nullptr;
    TImageZoom* FZoom = nullptr;
    TView FView;
    // The frame's grey picture while a colour product is shown in its place.
    std::unique_ptr<TBitmap> FGreyPicture;
    // The display bitmap has held a colour picture since the last conversion made it.
    bool FDisplayReused = false;
    // Readers of bands 1, 2 and 3 while the true colour is shown.
    std::vector<std::unique_ptr<TPixelReader>> FColourReaders;
    std::vector<std::string> FArguments;
    // The window's place before a conversion maximised it, given back when it is restored.
    TRect FNormalBounds;
    // The box size the picture was centred for, while a late maximised size may still re-centre it.
    TSize FCentredBox;
    bool FCentrePending = false;
    // Reads the frame's pixels back from its file; null when none was read.
    std::unique_ptr<TPixelReader> FReader;
    // Closes the reader's file a moment after the last reading, so the user may move or delete it.
    TTimer* FReaderIdle = nullptr;
    // What the readout says while the pointer is away from the picture.
    std::string FFileNote;
    std::string FReadoutText;  // the whole text, of which the readout shows what fits
    TPixelReading FReading;    // the pixel FReadoutText tells, when FShowsReading
    bool FShowsReading = false;
    int FFontPixelsPerInch = 0;  // the DPI the font was made for
    // M: map lines over the view (coast, borders, states, lakes, a 10-degree grid), kept through
    // steps and loops; placed by the file shown.
    void ToggleMapLines();
    void PaintMapLines(TZoomedPicture::TPart& part);
    bool FMapLines = false;
    std::unique_ptr<TViewLines> FViewLines;
    std::string FMapPlacedBy;
    int FMapPlacedWidth = 0, FMapPlacedHeight = 0;
    TTimer* FLoopTimer = nullptr;
};

// The readout's word about a file whose name gives no band while its band_id names an infrared
// one; empty otherwise. `bandFromFile`: the band was taken from band_id.
std::string BandNote(const std::string& fileName, TNetCDF& netcdf, bool bandFromFile = false);

extern TForm1* Form1;

// "Width: 500   height: 500   at -137.20°" (UTF-8), with the decimal separator of the user's locale.
std::string StatusText(int width, int height, float longitude);

// The scroll position that centres a picture of `pictureSize` in a box of `boxSize`. It is negative
// when the picture is the smaller; the scroll bar then holds it at 0.
int CentredScrollPosition(int pictureSize, int boxSize);
