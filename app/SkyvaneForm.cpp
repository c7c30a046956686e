#include "app/SkyvaneForm.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "bitmap/BMPExtImage.h"
#include "netcdf/NetCDFclass.h"
#include "ui/Elision.h"
#include "platform/Errors.h"
#include "goes/CalibrationNote.h"
#include "road/Conversion.h"
#include "products/Enhancement.h"
#include "road/FailureCause.h"
#include "sequence/ProductSequence.h"
#include "sequence/SequenceFrame.h"
#include "products/TrueColour.h"
#include "system/Paths.h"
#include "ui/OpenDialog.h"

TForm1* Form1 = nullptr;

namespace {

// The client size the form description gives.
constexpr int DescribedWidth = 527;
constexpr int DescribedHeight = 336;
// Distances that the anchors keep, from the form description.
constexpr int ScrollBoxLeft = 8;
constexpr int ScrollBoxTop = 8;
constexpr int ScrollBoxRightMargin = DescribedWidth - 8 - 511;
constexpr int ScrollBoxBottomMargin = DescribedHeight - 8 - 297;
constexpr int LabelLeft = 16;
constexpr int LabelBottomDistance = DescribedHeight - 312;
// The readout keeps the status line's distance from the edge, on the right.
constexpr int ReadoutRightMargin = LabelLeft;
constexpr int ReaderIdleMilliseconds = 1500;

constexpr const char* Degree = "\xC2\xB0";

// The loop's rates, in frames per second.
constexpr int LoopRates[] = {1, 2, 5, 10, 15, 20, 30};

}  // namespace

std::string StatusText(int width, int height, float longitude) {
    // printf's digits and sign, whatever the C library's locale; only the decimal separator is the
    // user's.
    char digits[64];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(longitude), std::chars_format::fixed, 2);
    std::string degrees;
    for (const char* at = digits; at != written.ptr; ++at) {
        if (*at == '.')
            degrees += DecimalSeparator();
        else
            degrees += *at;
    }
    return "Width: " + std::to_string(width) + "   height: " + std::to_string(height) + "   at " + degrees + Degree;
}

int CentredScrollPosition(int pictureSize, int boxSize) { return (pictureSize - boxSize) / 2; }

std::string BandNote(const std::string& fileName, TNetCDF& netcdf) {
    int band = 0;
    if (TNetCDF::NameGivesBand(fileName) || !netcdf.ReadBandId(band) || band < 7 || band > 16) return {};
    return "band_id says infrared band " + std::to_string(band) +
           "; this name gives no band, so the picture is stretched; skyvane-convert --band-from-file calibrates it"
           "; Ctrl+B re-opens it so";
}

TForm1::TForm1(std::vector<std::string> arguments) : FArguments(std::move(arguments)) {
    SetCaption("Skyvane");
    FitFontToScreen();
    SetClientSize(Scaled(DescribedWidth), Scaled(DescribedHeight));

    ScrollBox1 = new TScrollBox(*this);
    ScrollBox1->SetName("ScrollBox1");
    ScrollBox1->SetBounds(Scaled(ScrollBoxLeft), Scaled(ScrollBoxTop), Scaled(511), Scaled(297));
    ScrollBox1->SetTracking(TScrollBarKind::Horizontal, true);
    ScrollBox1->SetTracking(TScrollBarKind::Vertical, true);
    // A scroll the user makes is kept: no late re-centring after it.
    ScrollBox1->OnUserScroll = [this](TObject*) { FCentrePending = false; };

    Image1 = new TImage(*ScrollBox1);
    Image1->SetName("Image1");
    Image1->SetBounds(0, 0, 225, 97);
    Image1->SetAutoSize(true);
    // The picture moving under a resting pointer (wheel, keys) changes the pixel under it.
    ScrollBox1->OnPositionChange = [this](TObject*) { ReadUnderThePointer(); };
    FZoom = new TImageZoom(ScrollBox1, Image1, this);
    FZoom->OnOtherKey = [this](TKey key, TShiftState shift) { return FormKeyDown(key, shift); };
    Image1->OnPaintOver = [this](TZoomedPicture::TPart& part) { PaintMapLines(part); };
    // A zoom is the user's own view too: no late re-centring after it.
    Image1->OnZoomChange = [this] {
        FCentrePending = false;
        ShowZoomInCaption();
        ReadUnderThePointer();
    };

    LabelStatus = new TLabel(*this);
    LabelStatus->SetName("LabelStatus");
    LabelStatus->SetCaption("Drop a GOES-16 .NetCDF file to read");
    LabelStatus->MoveTo(Scaled(LabelLeft), Scaled(312));

    LabelReadout = new TLabel(*this);
    LabelReadout->SetName("LabelReadout");
    LabelReadout->SetAutoSize(false);
    LabelReadout->SetAlignment(taRightJustify);
    LabelReadout->SetFixedHeight(LabelStatus->Height());
    LabelReadout->SetVisible(false);
    Image1->OnMouseMove = [this](TObject*, TPointF point) { ShowReadout(Image1->PicturePoint(point)); };
    Image1->OnMouseLeave = [this](TObject*) { ShowReadoutText(FFileNote); };
    FReaderIdle = new TTimer(this);
    FReaderIdle->SetSingleShot(true);
    FReaderIdle->SetInterval(ReaderIdleMilliseconds);
    FReaderIdle->OnTimer = [this](TObject*) {
        if (FReader) FReader->Close();
        for (auto& reader : FColourReaders) reader->Close();
    };

    FLoopTimer = new TTimer(this);
    FLoopTimer->SetInterval(1000 / LoopRates[FLoopRate]);
    FLoopTimer->OnTimer = [this](TObject*) { RunWithDefaultHandler([this] { ShowNextLoopFrame(); }); };

    TimerStartup = new TTimer(this);
    TimerStartup->SetName("TimerStartup");
    TimerStartup->SetInterval(50);
    TimerStartup->OnTimer = [this](TObject* sender) { TimerStartupTimer(sender); };

    DropFileTarget = new TDropFileTarget(this);
    DropFileTarget->SetName("DropFileTarget");
    DropFileTarget->DragTypes = dtCopy;
    DropFileTarget->SetTarget(ScrollBox1);
    DropFileTarget->OptimizedMove = true;
    DropFileTarget->OnDrop = [this](TObject* sender, TShiftState shift, TPoint point, int& effect) {
        DropFileTargetDrop(sender, shift, point, effect);
    };

    OnResize = [this](TObject* sender) { FormResize(sender); };
    OnWindowStateChange = [this](TObject* sender) { FormWindowStateChange(sender); };

    ScrollBox1->SetFocus();
    FormCreate(this);
    TimerStartup->Start();
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
    // The pieces go while the form they report to is still whole.
    OnResize = nullptr;
    OnWindowStateChange = nullptr;
    DestroyComponents();
}

void TForm1::FormCreate(TObject*) {
    // The picture keeps its own copy of what it is given, made through the graphic's class, so
    // the display bitmap is a TExtBitmap owned by Image1.
    TExtBitmap temporary;
    Image1->Picture()->Assign(&temporary);
    FBitmap = Image1->Picture()->Bitmap();
    FBitmap->SetPixelFormat(pf8bit);
}

void TForm1::TimerStartupTimer(TObject*) {
    TimerStartup->Stop();
    // "--band-from-file FILE" is the one option; any other first argument is the file itself.
    if (FArguments.size() == 2 && FArguments.front() == "--band-from-file") {
        FBandFromFile = true;
        ProcessFile(FArguments[1]);
    } else if (!FArguments.empty()) {
        ProcessFile(FArguments.front());
    }
}

bool TForm1::FormKeyDown(TKey key, TShiftState shift) {
    if (CopyReadoutKey(key, shift) || ColourKey(key, shift)) return true;
    const TShiftState modifiers = shift & (ssShift | ssAlt | ssCtrl);
    std::function<void()> action;
    if (key == TKey::O && modifiers == ssCtrl)
        action = [this] { OpenFromDialog(); };
    else if ((key == TKey::Right && modifiers == ssAlt) || (key == TKey::BracketRight && modifiers == 0))
        action = [this] { StepThroughFolder(1); };
    else if ((key == TKey::Left && modifiers == ssAlt) || (key == TKey::BracketLeft && modifiers == 0))
        action = [this] { StepThroughFolder(-1); };
    else if (key == TKey::B && modifiers == ssCtrl)
        action = [this] { ReopenWithBandFromFile(); };
    else if (key == TKey::Space && modifiers == 0)
        action = [this] { PlayOrPauseLoop(); };
    else if (key == TKey::M && modifiers == 0)
        action = [this] { ToggleMapLines(); };
    else if (key == TKey::Comma && modifiers == 0 && FLoop)
        action = [this] { ChangeLoopRate(-1); };
    else if (key == TKey::Period && modifiers == 0 && FLoop)
        action = [this] { ChangeLoopRate(1); };
    if (!action) return false;
    RunWithDefaultHandler(action);
    return true;
}

void TForm1::OpenFromDialog() {
    const std::string folder = FCurrentFile.empty() ? std::string() : FolderOf(FCurrentFile);
    const std::string chosen = ChooseFileToOpen(*this, "Open a GOES ABI NetCDF file", folder,
                                                {{"NetCDF files", "*.nc"}, {"All files", "*"}});
    if (!chosen.empty()) ProcessFile(chosen);
}

void TForm1::StepThroughFolder(int steps) {
    if (FCurrentFile.empty()) return;
    const std::vector<std::string> files = ProductFilesBeside(FCurrentFile);
    const std::string next = SteppedFile(files, FCurrentFile, steps);
    if (next.empty()) {
        const std::string end = steps > 0 ? "the last" : "the first";
        LabelStatus->SetCaption(end + " of this product's " + std::to_string(files.size()) +
                                (files.size() == 1 ? " file" : " files") + " in its folder");
        ApplyAnchors();
        return;
    }
    ConvertFile(next, true);
}

void TForm1::PlayOrPauseLoop() {
    if (FLoopTimer->Enabled()) {
        // Paused: the frame shown becomes the open file, read back by the readout.
        FLoopTimer->Stop();
        FLoop->Stop();
        const TLoopFrame* frame = FLoop->Frame(FLoopAt);
        if (frame == nullptr || !frame->Error.empty()) {
            ShowLoopStatus("paused");
            return;
        }
        FCurrentFile = frame->Path;
        FReader = std::make_unique<TPixelReader>(
            TPictureSource{frame->Path, frame->BandIndex, FBandFromFile, frame->Width, frame->Height});
        FFileNote.clear();
        LabelStatus->SetCaption(StatusText(frame->Width, frame->Height, frame->Longitude) + "   paused at " +
                                std::to_string(FLoopAt + 1) + "/" + std::to_string(FLoop->Count()) +
                                (frame->ScanTime.empty() ? std::string() : ", " + frame->ScanTime));
        ShowReadoutText(FFileNote);
        ReadUnderThePointer();
        return;
    }
    if (!FLoop) {
        if (FCurrentFile.empty() || FBitmap->Width() == 0 || FBitmap->Height() == 0) return;
        // Each frame reckoned by its own header: only frames of the picture's size, as many as fit.
        const std::vector<std::string> files = LoopFilesWithinBudget(ProductFilesBeside(FCurrentFile), FBitmap->Width(),
                                                                     FBitmap->Height(), FBandFromFile);
        FLoop = std::make_unique<TLoopFrames>(files, FBandFromFile, FBitmap->Width(), FBitmap->Height());
        // From the earliest frame, which the loop makes first.
        FLoopAt = -1;
    }
    // No reading of the file under the pointer while the loop's threads use the NetCDF libraries.
    FReader.reset();
    FReaderIdle->Stop();
    FFileNote.clear();
    ShowReadoutText(std::string());
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    FLoop->Start(static_cast<int>(cores - 1));
    FLoopTimer->Start();
    ShowLoopStatus("making the frames");
}

void TForm1::ChangeLoopRate(int steps) {
    const long rate = static_cast<long>(FLoopRate) + steps;
    FLoopRate = static_cast<size_t>(std::clamp<long>(rate, 0, static_cast<long>(std::size(LoopRates)) - 1));
    FLoopTimer->SetInterval(1000 / LoopRates[FLoopRate]);
    ShowLoopStatus(std::string());
}

void TForm1::ShowNextLoopFrame() {
    const int next = (FLoopAt + 1) % FLoop->Count();
    const TLoopFrame* frame = FLoop->Frame(next);
    if (frame == nullptr) {
        ShowLoopStatus("making frame " + std::to_string(next + 1));
        return;
    }
    FLoopAt = next;
    if (!frame->Error.empty()) {
        // Left out: its cause stands in the status line while the loop goes on.
        ShowLoopStatus(frame->Path + ": " + frame->Error);
        return;
    }
    if (frame->Width != FBitmap->Width() || frame->Height != FBitmap->Height()) {
        ShowLoopStatus(frame->Path + ": " + std::to_string(frame->Width) + " x " + std::to_string(frame->Height) +
                       ", not the loop's size");
        return;
    }
    ShowLoopFrame(*frame);
    ShowLoopStatus(std::string());
}

void TForm1::ShowLoopFrame(const TLoopFrame& frame) {
    const double zoom = Image1->Zoom();
    const int across = ScrollBox1->Position(TScrollBarKind::Horizontal);
    const int down = ScrollBox1->Position(TScrollBarKind::Vertical);
    for (int row = 0; row < frame.Height; ++row)
        std::copy_n(frame.Greys.data() + static_cast<size_t>(row) * frame.Width, frame.Width, FBitmap->ScanLine(row));
    FCaption = "Skyvane - " + frame.Path;
    // The halved copies hold the last frame's pixels.
    Image1->ResetZoom();
    Image1->SetZoom(zoom);
    ScrollBox1->SetPosition(TScrollBarKind::Horizontal, across);
    ScrollBox1->SetPosition(TScrollBarKind::Vertical, down);
    ShowZoomInCaption();
    Image1->Invalidate();
}

void TForm1::ShowLoopStatus(const std::string& note) {
    const TLoopFrame* frame = FLoopAt >= 0 ? FLoop->Frame(FLoopAt) : nullptr;
    std::string text = "Loop " + std::to_string(FLoopAt + 1) + "/" + std::to_string(FLoop->Count());
    if (frame != nullptr && frame->Error.empty() && !frame->ScanTime.empty()) text += "   " + frame->ScanTime;
    text += "   " + std::to_string(LoopRates[FLoopRate]) + " frames/s";
    if (!note.empty()) text += "   " + note;
    LabelStatus->SetCaption(text);
    ApplyAnchors();
}

void TForm1::EndLoop() {
    if (!FLoop) return;
    FLoopTimer->Stop();
    FLoop.reset();
    FLoopAt = -1;
}

void TForm1::ReopenWithBandFromFile() {
    if (FCurrentFile.empty()) return;
    FBandFromFile = true;
    ConvertFile(FCurrentFile, true);
}

void TForm1::DropFileTargetDrop(TObject*, TShiftState, TPoint, int&) {
    if (DropFileTarget->Files().size() == 1) ProcessFile(DropFileTarget->Files().front());
}

void TForm1::FormResize(TObject*) {
    ApplyAnchors();
    CentreAgainIfTheBoxHasChanged();
}

void TForm1::FormWindowStateChange(TObject*) {
    if (Maximized() || Minimized()) return;
    FCentrePending = false;
    // The window manager gives back the size we took just before maximising, nearly the whole
    // screen; the user expects the window as it was.
    if (!FNormalBounds.IsEmpty() && !FullScreen()) {
        const TRect normal = FNormalBounds;
        FNormalBounds = TRect();
        SetBoundsRect(normal);
    }
}

int TForm1::Scaled(int pixels) const { return (pixels * PixelsPerInch() + 48) / 96; }

void TForm1::FitFontToScreen() {
    const int pixelsPerInch = PixelsPerInch();
    if (pixelsPerInch == FFontPixelsPerInch) return;
    FFontPixelsPerInch = pixelsPerInch;
    SetFont("Tahoma", Scaled(11));
    if (LabelStatus == nullptr || LabelReadout == nullptr) return;
    // The labels fit the new font's text.
    LabelStatus->SetAutoSize(true);
    LabelReadout->SetFixedHeight(LabelStatus->Height());
}

void TForm1::ApplyAnchors() {
    // A window moved to a monitor of another DPI is laid out for it.
    FitFontToScreen();
    const int width = ClientWidth();
    const int height = ClientHeight();
    ScrollBox1->SetBounds(Scaled(ScrollBoxLeft), Scaled(ScrollBoxTop),
                          std::max(0, width - Scaled(ScrollBoxLeft) - Scaled(ScrollBoxRightMargin)),
                          std::max(0, height - Scaled(ScrollBoxTop) - Scaled(ScrollBoxBottomMargin)));
    LabelStatus->MoveTo(Scaled(LabelLeft), height - Scaled(LabelBottomDistance));
    FitReadout();
    LabelReadout->MoveTo(width - Scaled(ReadoutRightMargin) - LabelReadout->Width(), height - Scaled(LabelBottomDistance));
}

void TForm1::MaximizeNow() {
    if (!Maximized()) FNormalBounds = BoundsRect();
    Maximize();
    ApplyAnchors();
}

void TForm1::CentrePicture() {
    ScrollBox1->SetPosition(TScrollBarKind::Vertical, CentredScrollPosition(Image1->Height(), ScrollBox1->Height()));
    ScrollBox1->SetPosition(TScrollBarKind::Horizontal, CentredScrollPosition(Image1->Width(), ScrollBox1->Width()));
    FCentredBox = ScrollBox1->BoundsRect().Size();
}

void TForm1::CentreAgainIfTheBoxHasChanged() {
    if (!FCentrePending || !Maximized() || ScrollBox1->BoundsRect().Size() == FCentredBox) return;
    FCentrePending = false;
    CentrePicture();
}

void TForm1::ShowZoomInCaption() {
    const double zoom = Image1->Zoom();
    SetCaption(zoom == 1 ? FCaption : FCaption + " - " + ZoomLabel(zoom));
}

void TForm1::ShowReadout(TPointF point) {
    const int column = static_cast<int>(std::floor(point.X));
    const int row = static_cast<int>(std::floor(point.Y));
    if (FColourView == TColourView::TrueColour) {
        ShowTrueColourReadout(column, row);
        return;
    }
    if (!FReader || point.X < 0 || point.Y < 0 || column >= FReader->Source().Width ||
        row >= FReader->Source().Height) {
        ShowReadoutText(FFileNote);
        return;
    }
    TPixelReading reading;
    if (FReader->Read(column, row, reading)) {
        FReading = reading;
        ShowReadoutText(ReadingText(reading), true);
    } else {
        ShowReadoutText("cannot read " + FReader->Source().Path + ": " + FReader->Error());
        FReader->Close();
    }
    FReaderIdle->Start();
}

bool TForm1::CopyReadoutKey(TKey key, TShiftState shift) {
    if (key != TKey::C || (shift & (ssCtrl | ssAlt | ssShift)) != ssCtrl) return false;
    if (!FReader || FReadoutText.empty()) return false;
    return SetClipboardText(BareName(FReader->Source().Path) + ": " + FReadoutText);
}

void TForm1::ShowReadoutText(const std::string& text, bool reading) {
    FReadoutText = text;
    FShowsReading = reading;
    LabelReadout->SetVisible(!text.empty());
    ApplyAnchors();
}

void TForm1::FitReadout() {
    // Never over the status line: a window too narrow for the whole readout shows a pixel's reading
    // without its least important parts, any other text its start and its end (where a failure's
    // cause stands), and the whole of it as the hint.
    const int room =
        std::max(0, ClientWidth() - Scaled(ReadoutRightMargin) - LabelStatus->BoundsRect().Right - Scaled(LabelLeft));
    const auto measure = [this](const std::string& text) { return LabelReadout->TextWidth(text); };
    const std::string shown =
        FShowsReading ? ReadingTextWithin(FReading, room, measure) : ElideMiddle(FReadoutText, room, measure);
    if (LabelReadout->Caption() != shown) LabelReadout->SetCaption(shown);
    LabelReadout->SetHint(shown == FReadoutText ? std::string() : FReadoutText);
    LabelReadout->SetSize(std::min(room, LabelReadout->FittedSize().Width), LabelReadout->Height());
}

void TForm1::ReadUnderThePointer() {
    if (FReader && Image1->PointerInside()) ShowReadout(Image1->PicturePoint(Image1->PointerPosition()));
}

void TForm1::ProcessFile(const std::string& FileName) { ConvertFile(FileName, false); }

// The steps run as the road has them; what went wrong is noted on the way in the converter's words,
// and an exception that ends the conversion carries it to the error dialog as its detail.
void TForm1::ConvertFile(const std::string& FileName, bool keepView) {
    std::string cause;
    EndLoop();
    FCurrentFile = FileName;
    // The view to give back: its zoom, and the picture point at the centre of the box.
    const double keptZoom = Image1->Zoom();
    const TSize client = ScrollBox1->ClientSize();
    const TPoint middle{(client.Width - 1) / 2, (client.Height - 1) / 2};
    const TPointF keptCentre = Image1->PicturePoint(
        {static_cast<double>(middle.X - Image1->Left()), static_cast<double>(middle.Y - Image1->Top())});
    try {
        TWaitCursor waitCursor;
        BringToForeground();
        auto netcdf = std::make_unique<TNetCDF>();
        ShowBandPicture();
        FBandPicture.reset();
        FFileName = FileName;
        // The readout belongs to the picture shown: none until this file's samples have been read.
        FReader.reset();
        FFileNote.clear();
        ShowReadoutText(std::string());
        // Every conversion starts at 1:1, without the last picture's halved copies.
        Image1->ResetZoom();
        FCaption = "Skyvane - " + FileName;
        SetCaption(FCaption);
        if (!OpenNetCDF(*netcdf, FileName)) cause = netcdf->LastError();
        if (FBandFromFile && cause.empty()) TakeBandFromFile(*netcdf, FileName);
        if (!netcdf->SelectVariable("Rad") && cause.empty()) cause = netcdf->LastError();
        const int width = netcdf->Width();
        const int height = netcdf->Height();
        if ((width == 0 || height == 0) && cause.empty()) cause = EmptyImageCause(width, height);
        LabelStatus->SetCaption(StatusText(width, height, netcdf->FLongitude));

        // A file whose samples cannot be read shows no picture, least of all the previous file's
        // pixels under this file's name.
        auto showNoPicture = [&] {
            cause = netcdf->LastError().empty() ? "the data cannot be read" : netcdf->LastError();
            PrepareDisplayBitmap(*FBitmap, 0, 0);
            Image1->Repaint();
        };
        try {
            CheckSamplesReadable(*netcdf);
        } catch (const EReadError&) {
            showNoPicture();
            throw;
        }
        TSampleBuffer samples;
        try {
            samples = ReserveSamples(width, height);
            PrepareDisplayBitmap(*FBitmap, width, height);
        } catch (const EOutOfMemory&) {
            cause = OutOfMemoryCause(width, height);
            throw;
        }
        try {
            ReadSamples(*netcdf, samples.get());
        } catch (const EReadError&) {
            showNoPicture();
            throw;
        }
        RenderAndFreeSamples(netcdf->BandIndex(), samples, width, height, BuiltGreyTable(*netcdf), *FBitmap);
        if (width > 0 && height > 0)
            FReader = std::make_unique<TPixelReader>(TPictureSource{FileName, netcdf->BandIndex(), false, width, height});
        FFileNote = BandNote(FileName, *netcdf);
        const std::string calibration = CalibrationNote(*netcdf);
        if (!calibration.empty()) FFileNote += (FFileNote.empty() ? "" : "; ") + calibration;
        ShowReadoutText(FFileNote);

        if (!keepView) MaximizeNow();
        Image1->Repaint();
        const std::string outputName = JpegFileName(netcdf->FFileName);
        const std::string inputName = netcdf->FFileName;
        netcdf.reset();

        if (keepView) {
            Image1->SetZoom(keptZoom);
            ScrollBox1->SetPosition(TScrollBarKind::Horizontal,
                                    static_cast<int>(std::lround(keptCentre.X * Image1->Zoom() - middle.X)));
            ScrollBox1->SetPosition(TScrollBarKind::Vertical,
                                    static_cast<int>(std::lround(keptCentre.Y * Image1->Zoom() - middle.Y)));
            Image1->Repaint();
        } else {
            CentrePicture();
            FCentrePending = Maximized();
        }

        errno = 0;
        try {
            SaveJpeg(*FBitmap, outputName, inputName);
        } catch (const EWriteError&) {
            if (cause.empty()) cause = WhyNoJpegHolds(width, height);
            if (cause.empty())
                cause = outputName == inputName ? ReplacesInputCause(outputName) : WriteFailureCause(outputName, errno);
            throw;
        }
    } catch (Exception& error) {
        if (!cause.empty()) error.SetDetail(FileName + ": " + cause);
        throw;
    }
}

bool TForm1::ColourKey(TKey key, TShiftState shift) {
    if (shift & (ssCtrl | ssAlt | ssShift)) return false;
    if (key != TKey::T && key != TKey::E) return false;
    if (FFileName.empty() || FBitmap->Width() == 0) return false;
    RunWithDefaultHandler([&] {
        TWaitCursor waitCursor;
        if (key == TKey::T)
            ToggleTrueColour();
        else
            CycleEnhancement();
    });
    return true;
}

void TForm1::ToggleTrueColour() {
    if (FColourView == TColourView::TrueColour) {
        ShowBandPicture();
        return;
    }
    TScanBands scan;
    if (!FindScanBeside(FFileName, TrueColourBands(), scan)) {
        ShowReadoutText("true colour (T) is made from bands 1, 2 and 3: this file is none of them");
        return;
    }
    const std::vector<int> missing = scan.MissingBands();
    if (!missing.empty()) {
        std::string bands;
        for (int band : missing) bands += (bands.empty() ? "" : ", ") + std::to_string(band);
        ShowReadoutText("no true colour: the folder lacks band" + std::string(missing.size() > 1 ? "s " : " ") + bands +
                        " of this scan");
        return;
    }
    TBitmap colour;
    MakeTrueColour(scan, TTrueColourOptions(), colour);
    ShowColourPicture(colour, "true colour of " + scan.ScanText());
    FColourView = TColourView::TrueColour;
    FColourWidth = colour.Width();
    FColourHeight = colour.Height();
    for (size_t band = 0; band < scan.Files.size(); ++band) {
        const int scale = band == 1 ? 2 : 1;  // band 2 is twice as fine
        FColourReaders.push_back(std::make_unique<TPixelReader>(
            TPictureSource{scan.Files[band], -1, false, FColourWidth * scale, FColourHeight * scale}));
    }
}

void TForm1::CycleEnhancement() {
    if (FColourView != TColourView::Enhanced) {
        FEnhancement = 0;
    } else if (++FEnhancement == Enhancements().size()) {
        ShowBandPicture();
        return;
    }
    TBitmap colour;
    const TEnhancementName& name = Enhancements()[FEnhancement];
    MakeEnhancedPicture(FFileName, name.Enhancement, colour);
    ShowColourPicture(colour, "enhanced (" + name.Name + ")");
    FColourView = TColourView::Enhanced;
}

void TForm1::ShowColourPicture(const TBitmap& picture, const std::string& caption) {
    if (!FBandPicture) {
        FBandPicture = std::make_unique<TBitmap>();
        FBandPicture->Assign(*FBitmap);
    }
    FColourReaders.clear();
    FBitmap->Assign(picture);
    Image1->Repaint();
    SetCaption(FCaption + " - " + caption);
    ReadUnderThePointer();
}

void TForm1::ShowBandPicture() {
    FColourReaders.clear();
    if (FColourView == TColourView::Band) return;
    FColourView = TColourView::Band;
    if (FBandPicture) FBitmap->Assign(*FBandPicture);
    FBandPicture.reset();
    Image1->Repaint();
    ShowZoomInCaption();
    ReadUnderThePointer();
}

void TForm1::ShowTrueColourReadout(int column, int row) {
    if (FColourReaders.size() != 3 || column < 0 || row < 0 || column >= FColourWidth || row >= FColourHeight) {
        ShowReadoutText(FFileNote);
        return;
    }
    // Band 2 is twice as fine: the picture takes the mean of its 2 x 2 pixels.
    const char* names[3] = {"blue", "red", "veggie"};
    std::string text = "column " + std::to_string(column) + ", row " + std::to_string(row) + ", reflectance";
    TPixelReading place;
    for (size_t band = 0; band < 3; ++band) {
        const int scale = band == 1 ? 2 : 1;
        double sum = 0;
        bool known = true;
        for (int dy = 0; dy < scale && known; ++dy)
            for (int dx = 0; dx < scale && known; ++dx) {
                TPixelReading reading;
                if (!FColourReaders[band]->Read(column * scale + dx, row * scale + dy, reading)) {
                    ShowReadoutText("cannot read " + FColourReaders[band]->Source().Path + ": " +
                                    FColourReaders[band]->Error());
                    return;
                }
                known = !reading.NoData && reading.HasReflectance;
                sum += reading.Reflectance;
                if (band == 0) place = reading;
            }
        char value[32];
        std::snprintf(value, sizeof value, "%.4f", sum / (scale * scale));
        text += std::string(band == 0 ? " " : ", ") + names[band] + " " + (known ? value : "no data");
    }
    if (place.Place == TPixelPlace::OnTheEarth) {
        char where[64];
        std::snprintf(where, sizeof where, ", latitude %.4f, longitude %.4f", place.Point.Latitude, place.Point.Longitude);
        text += where;
    } else if (place.Place == TPixelPlace::OffTheEarth) {
        text += ", off the Earth";
    }
    ShowReadoutText(text);
    FReaderIdle->Start();
}

void TForm1::ToggleMapLines() {
    FMapLines = !FMapLines;
    if (FMapLines && !FViewLines)
        FViewLines = std::make_unique<TViewLines>(ParseMapRequest("coast,borders,states,lakes,grid"), TMapColour(),
                                                  std::string());
    Image1->Invalidate();
}

void TForm1::PaintMapLines(TZoomedPicture::TPart& part) {
    if (!FMapLines || !FViewLines || FFileName.empty()) return;
    const int width = FBitmap->Width(), height = FBitmap->Height();
    if (FFileName != FMapPlacedBy || width != FMapPlacedWidth || height != FMapPlacedHeight) {
        std::string why;
        FViewLines->SetPicture(FFileName, width, height, why);
        FMapPlacedBy = FFileName;
        FMapPlacedWidth = width;
        FMapPlacedHeight = height;
    }
    FViewLines->Paint(part.Left, part.Top, part.Width, part.Height, part.Pixels.data(), Image1->Width(),
                      Image1->Height());
}
