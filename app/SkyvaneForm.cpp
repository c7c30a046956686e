#include "app/SkyvaneForm.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "bitmap/BMPExtImage.h"
#include "netcdf/NetCDFclass.h"
#include "ui/Elision.h"
#include "platform/Errors.h"
#include "road/CalibrationNote.h"
#include "road/Conversion.h"
#include "road/FailureCause.h"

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

std::string BandNote(const std::string& fileName, TNetCDF& netcdf) {
    int band = 0;
    if (TNetCDF::NameGivesBand(fileName) || !netcdf.ReadBandId(band) || band < 7 || band > 16) return {};
    return "band_id says infrared band " + std::to_string(band) +
           "; this name gives no band, so the picture is stretched; skyvane-convert --band-from-file calibrates it";
}

TForm1::TForm1(std::vector<std::string> arguments) : FArguments(std::move(arguments)) {
    SetCaption("Skyvane");
    SetFont("Tahoma", 11);
    SetClientSize(DescribedWidth, DescribedHeight);

    ScrollBox1 = new TScrollBox(*this);
    ScrollBox1->SetName("ScrollBox1");
    ScrollBox1->SetBounds(ScrollBoxLeft, ScrollBoxTop, 511, 297);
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
    new TImageZoom(ScrollBox1, Image1, this);
    // A zoom is the user's own view too: no late re-centring after it.
    Image1->OnZoomChange = [this] {
        FCentrePending = false;
        ShowZoomInCaption();
        ReadUnderThePointer();
    };

    LabelStatus = new TLabel(*this);
    LabelStatus->SetName("LabelStatus");
    LabelStatus->SetCaption("Drop a GOES-16 .NetCDF file to read");
    LabelStatus->MoveTo(LabelLeft, 312);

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
    };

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
    if (!FArguments.empty()) ProcessFile(FArguments.front());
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

void TForm1::ApplyAnchors() {
    const int width = ClientWidth();
    const int height = ClientHeight();
    ScrollBox1->SetBounds(ScrollBoxLeft, ScrollBoxTop, std::max(0, width - ScrollBoxLeft - ScrollBoxRightMargin),
                          std::max(0, height - ScrollBoxTop - ScrollBoxBottomMargin));
    LabelStatus->MoveTo(LabelLeft, height - LabelBottomDistance);
    FitReadout();
    LabelReadout->MoveTo(width - ReadoutRightMargin - LabelReadout->Width(), height - LabelBottomDistance);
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
    if (!FReader || point.X < 0 || point.Y < 0 || column >= FReader->Source().Width ||
        row >= FReader->Source().Height) {
        ShowReadoutText(FFileNote);
        return;
    }
    TPixelReading reading;
    if (FReader->Read(column, row, reading)) {
        ShowReadoutText(ReadingText(reading));
    } else {
        ShowReadoutText("cannot read " + FReader->Source().Path + ": " + FReader->Error());
        FReader->Close();
    }
    FReaderIdle->Start();
}

void TForm1::ShowReadoutText(const std::string& text) {
    FReadoutText = text;
    LabelReadout->SetVisible(!text.empty());
    ApplyAnchors();
}

void TForm1::FitReadout() {
    // Never over the status line: a window too narrow for the whole readout shows its start and
    // its end (where a failure's cause stands), and the whole of it as the hint.
    const int room = std::max(0, ClientWidth() - ReadoutRightMargin - LabelStatus->BoundsRect().Right - LabelLeft);
    const std::string shown =
        ElideMiddle(FReadoutText, room, [this](const std::string& text) { return LabelReadout->TextWidth(text); });
    if (LabelReadout->Caption() != shown) LabelReadout->SetCaption(shown);
    LabelReadout->SetHint(shown == FReadoutText ? std::string() : FReadoutText);
    LabelReadout->SetSize(std::min(room, LabelReadout->FittedSize().Width), LabelReadout->Height());
}

void TForm1::ReadUnderThePointer() {
    if (FReader && Image1->PointerInside()) ShowReadout(Image1->PicturePoint(Image1->PointerPosition()));
}

// The steps run as the road has them; what went wrong is noted on the way in the converter's words,
// and an exception that ends the conversion carries it to the error dialog as its detail.
void TForm1::ProcessFile(const std::string& FileName) {
    std::string cause;
    try {
        TWaitCursor waitCursor;
        BringToForeground();
        auto netcdf = std::make_unique<TNetCDF>();
        // The readout belongs to the picture shown: none until this file's samples have been read.
        FReader.reset();
        FFileNote.clear();
        ShowReadoutText(std::string());
        // Every conversion starts at 1:1, without the last picture's halved copies.
        Image1->ResetZoom();
        FCaption = "Skyvane - " + FileName;
        SetCaption(FCaption);
        if (!OpenNetCDF(*netcdf, FileName)) cause = netcdf->LastError();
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

        MaximizeNow();
        Image1->Repaint();
        const std::string outputName = JpegFileName(netcdf->FFileName);
        const std::string inputName = netcdf->FFileName;
        netcdf.reset();

        CentrePicture();
        FCentrePending = Maximized();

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
