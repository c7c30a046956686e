#include "app/SkyvaneForm.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "bitmap/BMPExtImage.h"
#include "netcdf/NetCDFclass.h"
#include "ui/Elision.h"
#include "platform/Errors.h"
#include "goes/CalibrationNote.h"
#include "road/Conversion.h"
#include "road/FailureCause.h"
#include "sequence/ProductSequence.h"
#include "sequence/SequenceFrame.h"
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

std::string BandNote(const std::string& fileName, TNetCDF& netcdf, bool bandFromFile) {
    int band = 0;
    if (TNetCDF::NameGivesBand(fileName) || !netcdf.ReadBandId(band) || band < 7 || band > 16) return {};
    if (bandFromFile)
        return "band_id says infrared band " + std::to_string(band) +
               "; this name gives no band, so the band is band_id's, calibrated";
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
    FLoopTimer->SetInterval(1000 / FView.FramesPerSecond());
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
        FView.BandFromFile = true;
        ProcessFile(FArguments[1]);
    } else if (!FArguments.empty()) {
        ProcessFile(FArguments.front());
    }
}

bool TForm1::FormKeyDown(TKey key, TShiftState shift) {
    TCommand command;
    if (!CommandOfKey(key, shift, command)) return false;
    // A command that fails has still taken its key: its error is in the dialog.
    bool taken = true;
    RunWithDefaultHandler([&] { taken = Perform(command); });
    return taken;
}

bool TForm1::Perform(TCommand command) {
    // The product keys act on a picture shown; the rate keys on a loop.
    const bool pictureShown = !FView.File.empty() && FBitmap->Width() > 0;
    switch (command) {
    case TCommand::OpenFile: OpenFromDialog(); return true;
    case TCommand::NextFile: StepThroughFolder(1); return true;
    case TCommand::PreviousFile: StepThroughFolder(-1); return true;
    case TCommand::BandFromFile: ReopenWithBandFromFile(); return true;
    case TCommand::PlayOrPause: PlayOrPauseLoop(); return true;
    case TCommand::Slower:
    case TCommand::Faster:
        if (!FView.Looping()) return false;
        ChangeLoopRate(command == TCommand::Faster ? 1 : -1);
        return true;
    case TCommand::CopyReadout: return CopyReadout();
    case TCommand::MapLines: ToggleMapLines(); return true;
    case TCommand::TrueColour:
    case TCommand::Enhance:
    case TCommand::NextProduct: break;
    }
    if (!pictureShown) return false;
    TWaitCursor waitCursor;
    ShowProduct(FView.ProductAfter(command), command != TCommand::NextProduct);
    return true;
}

void TForm1::OpenFromDialog() {
    const std::string folder = FView.File.empty() ? std::string() : FolderOf(FView.File);
    const std::string chosen = ChooseFileToOpen(*this, "Open a GOES ABI NetCDF file", folder,
                                                {{"NetCDF files", "*.nc"}, {"All files", "*"}});
    if (!chosen.empty()) ProcessFile(chosen);
}

void TForm1::StepThroughFolder(int steps) {
    if (FView.File.empty()) return;
    EndLoop();
    const std::vector<std::string> files = ProductFilesBeside(FView.File);
    const std::string next = SteppedFile(files, FView.File, steps);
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
        PauseLoop();
        return;
    }
    if (!FView.Looping()) {
        if (FView.File.empty() || FBitmap->Width() == 0 || FBitmap->Height() == 0) return;
        std::vector<std::string> files = ProductFilesBeside(FView.File);
        if (FView.Shown == TProduct::Grey) {
            // Each frame reckoned by its own header: only frames of the picture's size, as many as fit.
            files = LoopFilesWithinBudget(files, FBitmap->Width(), FBitmap->Height(), FView.BandFromFile);
            FView.GreyLoop =
                std::make_unique<TLoopFrames>(files, FView.BandFromFile, FBitmap->Width(), FBitmap->Height());
        } else {
            // A colour frame takes three bytes a pixel.
            const size_t fit = LoopFramesWithinBudget(files.size(), FBitmap->Width() * 3, FBitmap->Height());
            files.erase(files.begin(), files.end() - static_cast<long>(fit));
            FView.ColourLoop = std::make_unique<TColourLoop>(files, FView.Shown);
        }
        // From the earliest frame, which the loop makes first.
        FView.LoopAt = -1;
        // The frames shown are the loop's own: no grey picture of them is kept.
        FGreyPicture.reset();
    }
    // No reading of the file under the pointer while the loop's threads use the NetCDF libraries.
    FReader.reset();
    FColourReaders.clear();
    FReaderIdle->Stop();
    FFileNote.clear();
    ShowReadoutText(std::string());
    FView.StartLoop();
    FLoopTimer->Start();
    ShowLoopStatus("making the frames");
}

void TForm1::PauseLoop() {
    // Paused: the frame shown becomes the open file, read back by the readout.
    FLoopTimer->Stop();
    FView.StopLoop();
    TLoopFrameFacts facts;
    if (!FView.LoopFrame(FView.LoopAt, facts) || !facts.Error.empty()) {
        ShowLoopStatus("paused");
        return;
    }
    FView.File = facts.Path;
    FFileNote.clear();
    const std::string paused = FView.PausedText(facts);
    if (const TLoopFrame* frame = FView.GreyLoop ? FView.GreyLoop->Frame(FView.LoopAt) : nullptr) {
        FReader = std::make_unique<TPixelReader>(
            TPictureSource{frame->Path, frame->BandIndex, FView.BandFromFile, frame->Width, frame->Height});
        FView.FrameStatus = StatusText(frame->Width, frame->Height, frame->Longitude) + paused;
        ShowFrameStatus();
    } else if (const TColourFrame* colour = FView.ColourLoop ? FView.ColourLoop->Frame(FView.LoopAt) : nullptr) {
        // The band's own size and band for the readout: the file opened and selected, no samples read.
        try {
            const TSequenceFrame band = ReadSequenceFrame(colour->Path, FView.BandFromFile, false);
            FReader = std::make_unique<TPixelReader>(
                TPictureSource{band.Path, band.BandIndex, FView.BandFromFile, band.Width, band.Height});
            FView.FrameStatus = StatusText(band.Width, band.Height, band.Longitude) + paused;
            ShowFrameStatus();
        } catch (const std::exception& error) {
            ShowLoopStatus(std::string("paused; ") + error.what());
        }
        FColourReaders = TrueColourReaders(colour->Made.BandFiles, FBitmap->Width(), FBitmap->Height());
    }
    ShowReadoutText(FFileNote);
    ReadUnderThePointer();
}

void TForm1::ChangeLoopRate(int steps) {
    FView.ChangeLoopRate(steps);
    FLoopTimer->SetInterval(1000 / FView.FramesPerSecond());
    ShowLoopStatus(std::string());
}

void TForm1::ShowNextLoopFrame() {
    const int next = (FView.LoopAt + 1) % FView.LoopCount();
    TLoopFrameFacts facts;
    if (!FView.LoopFrame(next, facts)) {
        ShowLoopStatus("making frame " + std::to_string(next + 1));
        return;
    }
    FView.LoopAt = next;
    if (!facts.Error.empty()) {
        // Left out: its cause stands in the status line while the loop goes on.
        ShowLoopStatus(facts.Path + ": " + facts.Error);
        return;
    }
    if (facts.Width != FBitmap->Width() || facts.Height != FBitmap->Height()) {
        ShowLoopStatus(facts.Path + ": " + std::to_string(facts.Width) + " x " + std::to_string(facts.Height) +
                       ", not the loop's size");
        return;
    }
    const double zoom = Image1->Zoom();
    const int across = ScrollBox1->Position(TScrollBarKind::Horizontal);
    const int down = ScrollBox1->Position(TScrollBarKind::Vertical);
    if (FView.GreyLoop) {
        const TLoopFrame& frame = *FView.GreyLoop->Frame(next);
        for (int row = 0; row < frame.Height; ++row)
            std::copy_n(frame.Greys.data() + static_cast<size_t>(row) * frame.Width, frame.Width,
                        FBitmap->ScanLine(row));
    } else {
        const TColourFrame& frame = *FView.ColourLoop->Frame(next);
        FBitmap->Assign(*frame.Made.Picture);
        FView.ShownCaption = frame.Made.Caption;
    }
    FView.File = facts.Path;
    // The halved copies hold the last frame's pixels.
    Image1->ResetZoom();
    Image1->SetZoom(zoom);
    ScrollBox1->SetPosition(TScrollBarKind::Horizontal, across);
    ScrollBox1->SetPosition(TScrollBarKind::Vertical, down);
    ShowZoomInCaption();
    Image1->Invalidate();
    ShowLoopStatus(std::string());
}

void TForm1::ShowLoopStatus(const std::string& note) {
    LabelStatus->SetCaption(FView.LoopStatus(note));
    ApplyAnchors();
}

void TForm1::EndLoop() {
    if (!FView.Looping()) return;
    if (FLoopTimer->Enabled()) PauseLoop();
    FView.EndLoop();
}

void TForm1::ReopenWithBandFromFile() {
    if (FView.File.empty()) return;
    FView.BandFromFile = true;
    ConvertFile(FView.File, true);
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

void TForm1::ShowZoomInCaption() { SetCaption(FView.Caption(Image1->Zoom())); }

void TForm1::ShowReadout(TPointF point) {
    const int column = static_cast<int>(std::floor(point.X));
    const int row = static_cast<int>(std::floor(point.Y));
    if (FView.Shown == TProduct::TrueColour) {
        std::vector<TPixelReader*> readers;
        for (auto& reader : FColourReaders) readers.push_back(reader.get());
        bool failed = false;
        const std::string text = TrueColourReadingText(readers, FBitmap->Width(), FBitmap->Height(), column, row, failed);
        ShowReadoutText(text.empty() ? FFileNote : text);
        if (!text.empty() && !failed) FReaderIdle->Start();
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

bool TForm1::CopyReadout() {
    if (!FReader || FReadoutText.empty()) return false;
    return SetClipboardText(BareName(FView.File) + ": " + FReadoutText);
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
    FView.File = FileName;
    // The view to give back: its zoom, centre and product; a new file otherwise starts grey.
    const TViewPlace kept = PlaceOf(*Image1, *ScrollBox1);
    if (!keepView) FView.Product = TProduct::Grey;
    try {
        TWaitCursor waitCursor;
        BringToForeground();
        auto netcdf = std::make_unique<TNetCDF>();
        DropProductPicture();
        // A display bitmap that held a colour picture is made anew, as the first conversion has it,
        // so that the grey JPEG it saves is the same.
        if (FDisplayReused) {
            FormCreate(this);
            FDisplayReused = false;
        }
        // The readout belongs to the picture shown: none until this file's samples have been read.
        FReader.reset();
        FFileNote.clear();
        ShowReadoutText(std::string());
        // Every conversion starts at 1:1, without the last picture's halved copies.
        Image1->ResetZoom();
        SetCaption(FView.Caption(1));
        if (!OpenNetCDF(*netcdf, FileName)) cause = netcdf->LastError();
        if (FView.BandFromFile && cause.empty()) TakeBandFromFile(*netcdf, FileName);
        if (!netcdf->SelectVariable("Rad") && cause.empty()) cause = netcdf->LastError();
        const int width = netcdf->Width();
        const int height = netcdf->Height();
        if ((width == 0 || height == 0) && cause.empty()) cause = EmptyImageCause(width, height);
        FView.FrameStatus = StatusText(width, height, netcdf->FLongitude);
        LabelStatus->SetCaption(FView.FrameStatus);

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
        FFileNote = BandNote(FileName, *netcdf, FView.BandFromFile);
        const std::string calibration = CalibrationNote(*netcdf);
        if (!calibration.empty()) FFileNote += (FFileNote.empty() ? "" : "; ") + calibration;
        ShowReadoutText(FFileNote);

        if (!keepView) MaximizeNow();
        Image1->Repaint();
        const std::string outputName = JpegFileName(netcdf->FFileName);
        const std::string inputName = netcdf->FFileName;
        netcdf.reset();

        if (keepView) {
            GoTo(*Image1, *ScrollBox1, kept);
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
        // The grey JPEG is written; the view's product, where it is not the grey band, is shown over it.
        if (FView.Product != TProduct::Grey) ShowProduct(FView.Product, false);
    } catch (Exception& error) {
        if (!cause.empty()) error.SetDetail(FileName + ": " + cause);
        throw;
    }
}

void TForm1::ShowFrameStatus() {
    const std::string note = FView.StatusNote();
    LabelStatus->SetCaption(FView.FrameStatus + (note.empty() || FView.FrameStatus.empty() ? "" : "   ") + note);
    ApplyAnchors();
}

void TForm1::ShowProduct(TProduct product, bool fromKey) {
    // A loop plays one product: it ends at the frame shown, which the product then shows.
    EndLoop();
    if (product == TProduct::Grey) {
        FView.Product = TProduct::Grey;
        ShowGreyPicture();
        return;
    }
    TProductPicture made;
    if (fromKey) {
        made = MakeProductPicture(product, FView.File);
        if (!made.WhyNot.empty()) {
            ShowReadoutText(made.WhyNot);
            return;
        }
    } else {
        try {
            made = MakeProductPicture(product, FView.File);
        } catch (const std::exception& error) {
            made.WhyNot = error.what();
        }
    }
    FView.Product = product;
    if (!made.WhyNot.empty()) {
        // This frame lacks what the product needs: it shows grey, and the status line says why.
        ShowGreyPicture();
        FView.WhyGrey = ProductWords(product) + ": " + made.WhyNot;
        ShowFrameStatus();
        return;
    }
    ShowProductPicture(made, product);
}

void TForm1::ShowProductPicture(TProductPicture& made, TProduct product) {
    if (FView.Shown == TProduct::Grey) {
        FGreyPicture = std::make_unique<TBitmap>();
        FGreyPicture->Assign(*FBitmap);
    }
    FBitmap->Assign(*made.Picture);
    FView.Shown = product;
    FView.ShownCaption = made.Caption;
    FView.WhyGrey.clear();
    FColourReaders = TrueColourReaders(made.BandFiles, FBitmap->Width(), FBitmap->Height());
    Image1->Repaint();
    ShowZoomInCaption();
    ShowFrameStatus();
    ReadUnderThePointer();
}

bool TForm1::DropProductPicture() {
    FColourReaders.clear();
    FView.WhyGrey.clear();
    if (FView.Shown == TProduct::Grey) return true;
    FView.Shown = TProduct::Grey;
    FView.ShownCaption.clear();
    const bool kept = FGreyPicture != nullptr;
    if (kept)
        FBitmap->Assign(*FGreyPicture);
    else
        FBitmap->SetPixelFormat(pf8bit);
    FGreyPicture.reset();
    FDisplayReused = true;
    return kept;
}

void TForm1::ShowGreyPicture() {
    const bool wasGrey = FView.Shown == TProduct::Grey && FView.WhyGrey.empty();
    if (!DropProductPicture()) {
        // A colour loop's frame has no grey picture in hand: the file converted as a step's is.
        FView.Product = TProduct::Grey;
        ConvertFile(FView.File, true);
        return;
    }
    if (wasGrey) return;
    Image1->Repaint();
    ShowZoomInCaption();
    ShowFrameStatus();
    ReadUnderThePointer();
}

void TForm1::ToggleMapLines() {
    FMapLines = !FMapLines;
    if (FMapLines && !FViewLines)
        FViewLines = std::make_unique<TViewLines>(ParseMapRequest("coast,borders,states,lakes,grid"), TMapColour(),
                                                  std::string());
    Image1->Invalidate();
}

void TForm1::PaintMapLines(TZoomedPicture::TPart& part) {
    if (!FMapLines || !FViewLines || FView.File.empty()) return;
    const int width = FBitmap->Width(), height = FBitmap->Height();
    if (FView.File != FMapPlacedBy || width != FMapPlacedWidth || height != FMapPlacedHeight) {
        std::string why;
        FViewLines->SetPicture(FView.File, width, height, why);
        FMapPlacedBy = FView.File;
        FMapPlacedWidth = width;
        FMapPlacedHeight = height;
    }
    FViewLines->Paint(part.Left, part.Top, part.Width, part.Height, part.Pixels.data(), Image1->Width(),
                      Image1->Height());
}
