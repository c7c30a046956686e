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
    // The form's own keys, which the zoom hands on: one dispatch, a named handler each.
    bool FormKeyDown(TKey key, TShiftState shift);
    // Ctrl+O: the platform's open dialog, in the current file's folder; the chosen file goes the
    // road a drop goes.
    void OpenFromDialog();
    // Alt+Right / ] and Alt+Left / [: the next or previous file of the current file's product in
    // its folder, converted like a drop but at the user's zoom and centre, without maximising.
    void StepThroughFolder(int steps);
    // Space: plays the loop of the current file's product (the last of its files that fit the
    // loop's memory) and pauses it, the shown frame then the open file.
    void PlayOrPauseLoop();
    // , and .: the loop's rate one step slower or faster.
    void ChangeLoopRate(int steps);
    void ShowNextLoopFrame();
    void ShowLoopFrame(const TLoopFrame& frame);
    void ShowLoopStatus(const std::string& note);
    // Ends the loop for a conversion of a file; the picture shown stays.
    void EndLoop();
    // Ctrl+B: the current file again, its band taken from band_id where the name gives none.
    void ReopenWithBandFromFile();
    void FormResize(TObject* Sender);
    void FormWindowStateChange(TObject* Sender);
    void ProcessFile(const std::string& FileName);
    // ProcessFile, or with `keepView` the same conversion at the zoom and centre the view has.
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
    // The caption, with the zoom at its end when the picture is not shown at 1:1.
    void ShowZoomInCaption();
    // The readout for the pointer at `point` of Image1, or, off the picture, the file's note.
    void ShowReadout(TPointF point);
    // `reading`: the text is that pixel's reading, shortened by its parts when the room is short.
    void ShowReadoutText(const std::string& text, bool reading = false);
    // Ctrl+C: the readout's whole text, after the file's name, onto the clipboard.
    bool CopyReadoutKey(TKey key, TShiftState shift);
    // Sizes the readout to its text, within the room the status line leaves.
    void FitReadout();
    // The readout for where the pointer rests, after the picture moved or zoomed under it.
    void ReadUnderThePointer();

    // The colour views of the file shown: T shows its scan's true colour and returns, E cycles the
    // grey picture and the enhancements of an infrared band. True when the key was theirs.
    bool ColourKey(TKey key, TShiftState shift);
    void ToggleTrueColour();
    void CycleEnhancement();
    // Shows `picture` in place of the band's own, which is kept to come back to.
    void ShowColourPicture(const TBitmap& picture, const std::string& caption);
    // Back to the band's own picture; nothing when it is shown.
    void ShowBandPicture();
    // The readout over the true colour: the three bands' reflectance factors.
    void ShowTrueColourReadout(int column, int row);

    TBitmap* FBitmap = nullptr;
    TImageZoom* FZoom = nullptr;
    std::string FFileName;  // the file whose picture is shown
    // The band's own picture while a colour view is shown in its place.
    std::unique_ptr<TBitmap> FBandPicture;
    enum class TColourView { Band, TrueColour, Enhanced };
    TColourView FColourView = TColourView::Band;
    size_t FEnhancement = 0;  // the enhancement shown, in Enhancements()
    // Readers of bands 1, 2 and 3 while the true colour is shown.
    std::vector<std::unique_ptr<TPixelReader>> FColourReaders;
    int FColourWidth = 0;
    int FColourHeight = 0;
    std::vector<std::string> FArguments;
    std::string FCaption = "Skyvane";
    // The window's place before a conversion maximised it, given back when it is restored.
    TRect FNormalBounds;
    // The box size the picture was centred for, while a late maximised size may still re-centre it.
    TSize FCentredBox;
    bool FCentrePending = false;
    // Reads the last converted picture's pixels back from its file; null when none was read.
    std::unique_ptr<TPixelReader> FReader;
    // Closes the reader's file a moment after the last reading, so the user may move or delete it.
    TTimer* FReaderIdle = nullptr;
    // What the readout says while the pointer is away from the picture.
    std::string FFileNote;
    std::string FReadoutText;  // the whole text, of which the readout shows what fits
    TPixelReading FReading;    // the pixel FReadoutText tells, when FShowsReading
    bool FShowsReading = false;
    int FFontPixelsPerInch = 0;  // the DPI the font was made for
    // The file last converted (or tried), which the open dialog, the steps and Ctrl+B start from.
    std::string FCurrentFile;
    // M: map lines over the view (coast, borders, states, lakes, a 10-degree grid), kept through
    // steps and loops; placed by the file shown.
    void ToggleMapLines();
    void PaintMapLines(TZoomedPicture::TPart& part);
    bool FMapLines = false;
    std::unique_ptr<TViewLines> FViewLines;
    std::string FMapPlacedBy;
    int FMapPlacedWidth = 0, FMapPlacedHeight = 0;
    // skyvane --band-from-file FILE, or Ctrl+B: names that give no band take band_id's.
    bool FBandFromFile = false;
    // The loop, while one is playing or paused, and the frame it shows.
    std::unique_ptr<TLoopFrames> FLoop;
    TTimer* FLoopTimer = nullptr;
    int FLoopAt = -1;
    size_t FLoopRate = 3;  // into the rates the form offers
};

// The readout's word about a file whose name gives no band while its band_id names an infrared
// one; empty otherwise.
std::string BandNote(const std::string& fileName, TNetCDF& netcdf);

extern TForm1* Form1;

// "Width: 500   height: 500   at -137.20°" (UTF-8), with the decimal separator of the user's locale.
std::string StatusText(int width, int height, float longitude);

// The scroll position that centres a picture of `pictureSize` in a box of `boxSize`. It is negative
// when the picture is the smaller; the scroll bar then holds it at 0.
int CentredScrollPosition(int pictureSize, int boxSize);
