/*
 * Checks the widget layer built on Qt. It covers owner teardown order, TImage sizing, painting,
 * zoom with averaging and halved copies, TImageZoom's wheel and key handling, TDropFileTarget's
 * rules for accepting drops, and the default exception handler's message box. Test pictures are
 * 8-bit on a palette where index i paints (i, 255 - i, 7), so the red channel of a grabbed pixel
 * gives the index back. Pixel values come from TestIndex, so any expected colour can be worked
 * out. The tests reach the Qt widgets behind components through Box, View, Window and Label, and
 * let events run through WaitUntil and RunEventsFor.
 */
#include "ui/Widgets.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/Gdi.h"
#include "tests/support/QtTestSupport.h"

namespace {

// A palette in which index i shows (i, 255 - i, 7), so that a painted colour tells its index
// and that the colour table, not the byte, decides the colour.
HPALETTE TestPalette() {
    // LOGPALETTE already holds one PALETTEENTRY, so 255 more give room for the 256 entries filled
    // below.
    std::vector<uint8_t> record(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(record.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        // Each entry is red i, green 255 - i, blue 7, flags 0. For example, index 10 paints (10,
        // 245, 7).
        palette->palPalEntry[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0};
    }
    return CreatePalette(palette);
}

// Mirrors TestPalette, so an expected index can be compared directly with a grabbed pixel.
QRgb TestColour(int index) { return qRgb(index, 255 - index, 7); }

// Pixel (x, y) of the test pictures holds (x + 3 * y) mod 256.
int TestIndex(int x, int y) { return (x + 3 * y) % 256; }

void FillTestPicture(TBitmap& bitmap, int width, int height) {
    // Pixel format and palette are set before the size. Every row is then written through
    // ScanLine; for example, pixel (5, 2) holds 11.
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(TestPalette());
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(TestIndex(x, y));
    }
}

// A 300 x 200 scroll box showing a test picture of the given size, not yet shown.
TImage* PictureInBox(TScrollBox& box, int width, int height) {
    // The fixed 300 x 200 box keeps scroll ranges and viewport sizes known. The image is owned by
    // the box and has AutoSize on, so its size follows the picture.
    Box(box).resize(300, 200);
    auto* image = new TImage(box);
    image->SetAutoSize(true);
    FillTestPicture(*image->Picture()->Bitmap(), width, height);
    return image;
}

bool ShowAndWait(TScrollBox& box) {
    Box(box).show();
    // Returns false if WaitUntil gives up before the window exists and is exposed; callers ASSERT
    // on this.
    return WaitUntil([&] { return Box(box).windowHandle() && Box(box).windowHandle()->isExposed(); });
}

}  // namespace

namespace {

// Notes its name in `gone` as it is destroyed.
class Noted : public TComponent {
public:
    // gone_ is a reference, so the vector must outlive every Noted that writes to it.
    Noted(TComponent* owner, std::string name, std::vector<std::string>& gone)
        : TComponent(owner), name_(std::move(name)), gone_(gone) {}
    // The name is recorded in the derived destructor, before TComponent's destructor destroys what
    // it owns. This is why an owner appears before its children.
    ~Noted() override { gone_.push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>& gone_;
};

}  // namespace

// Deleting timer early must take it out of the form's list, or the form would destroy it again.
// The remaining children then go newest first: label, with its own child right after it, then box.
TEST(TComponent, AnOwnerDestroysWhatItOwnsNewestFirstAndForgetsWhatWentBefore) {
    std::vector<std::string> gone;
    {
        Noted form(nullptr, "form", gone);
        new Noted(&form, "box", gone);
        auto* label = new Noted(&form, "label", gone);
        auto* timer = new Noted(&form, "timer", gone);
        new Noted(label, "inside the label", gone);
        delete timer;
        EXPECT_EQ(gone, std::vector<std::string>{"timer"});
        gone.clear();
    }
    // Each one's own destructor runs before it destroys what it owns.
    EXPECT_EQ(gone, (std::vector<std::string>{"form", "label", "inside the label", "box"}));
}

TEST(TImage, AutoSizeFollowsPicturesWithBothSidesAboveZero) {
    TImage image;
    View(image).resize(225, 97);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);

    bitmap.SetSize(40, 30);
    image.Picture()->Assign(&bitmap);
    // With AutoSize off, assigning a 40 x 30 picture leaves the size set by resize.
    EXPECT_EQ(View(image).size(), QSize(225, 97)) << "AutoSize is off";

    image.SetAutoSize(true);
    EXPECT_EQ(View(image).size(), QSize(40, 30));
    image.Picture()->Bitmap()->SetWidth(70);
    EXPECT_EQ(View(image).size(), QSize(70, 30));
    // A zero height leaves 70 x 30 in place; setting both sides above zero resizes again.
    image.Picture()->Bitmap()->SetHeight(0);
    EXPECT_EQ(View(image).size(), QSize(70, 30)) << "an empty picture leaves the size";
    image.Picture()->Bitmap()->SetSize(12, 9);
    EXPECT_EQ(View(image).size(), QSize(12, 9));
}

TEST(TImage, PaintsThePictureAtOneToOneThroughItsColourTable) {
    TImage image;
    image.SetAutoSize(true);
    // Odd sizes and the four corners catch an off-by-one or a flipped row. For example, (20, 11)
    // is index 53 and paints (53, 202, 7).
    FillTestPicture(*image.Picture()->Bitmap(), 37, 23);
    View(image).show();

    const QImage shot = View(image).grab().toImage();
    ASSERT_EQ(shot.size(), QSize(37, 23));
    for (const QPoint point : {QPoint(0, 0), QPoint(36, 0), QPoint(0, 22), QPoint(36, 22), QPoint(20, 11)}) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        EXPECT_EQ(shot.pixel(point), TestColour(TestIndex(point.x(), point.y())));
    }
}

TEST(TImage, RepaintConvertsOnlyTheVisiblePartOfALargePicture) {
    TScrollBox box;
    TImage* image = PictureInBox(box, 6000, 5000);
    ASSERT_TRUE(ShowAndWait(box));
    // Events run so the layout settles before the scroll bars are moved.
    RunEventsFor(20);
    Box(box).horizontalScrollBar()->setValue(2500);
    Box(box).verticalScrollBar()->setValue(4000);

    image->Repaint();
    const QRect visible(2500, 4000, Box(box).viewport()->width(), Box(box).viewport()->height());
    // The painted area equals the viewport at the scroll offset, which shows only the visible part
    // was converted.
    EXPECT_EQ(ToQt(image->LastPaintedArea()), visible);

    const QImage shot = View(image).grab(QRect(2510, 4020, 4, 4)).toImage();
    // For (2510, 4020) the index is (2510 + 12060) mod 256 = 234. For (2513, 4022) it is 14579 mod
    // 256 = 243.
    EXPECT_EQ(shot.pixel(0, 0), TestColour(TestIndex(2510, 4020)));
    EXPECT_EQ(shot.pixel(3, 2), TestColour(TestIndex(2513, 4022)));
}

namespace {

// An 8-bit picture of the given pixel values on the test palette.
void SetPicture(TImage& image, const std::vector<std::vector<int>>& rows) {
    TBitmap& bitmap = *image.Picture()->Bitmap();
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(TestPalette());
    // The width comes from the first row, so every row must be at least that long and rows must
    // not be empty. SetModified marks the bitmap as changed; the all-200 picture later shows the
    // zoomed view is rebuilt after this.
    bitmap.SetSize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) bitmap.ScanLine(static_cast<int>(y))[x] = static_cast<uint8_t>(rows[y][x]);
    bitmap.SetModified(true);
}

// The indices of the test palette that the shot shows.
std::vector<std::vector<int>> ShownIndices(TImage& image) {
    const QImage shot = View(image).grab().toImage();
    std::vector<std::vector<int>> rows(static_cast<size_t>(shot.height()));
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) rows[static_cast<size_t>(y)].push_back(qRed(shot.pixel(x, y)));
    return rows;
}

void SendWheel(QWidget* to, QPoint at, int angle, Qt::KeyboardModifiers keys) {
    // The angle goes in the vertical angle delta with no pixel delta; 120 is one wheel notch in
    // Qt's units.
    QWheelEvent wheel(at, to->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, keys,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(to, &wheel);
}

void SendKey(QWidget* to, int key, Qt::KeyboardModifiers keys = Qt::ControlModifier) {
    // Only a key press is sent, with Ctrl by default, because the zoom keys are Ctrl combinations.
    QKeyEvent press(QEvent::KeyPress, key, keys);
    QApplication::sendEvent(to, &press);
}

}  // namespace

TEST(TImage, ZoomedOutEachScreenPixelIsTheMeanOfThePixelsItCoversZoomedInABlock) {
    TImage image;
    image.SetAutoSize(true);
    int notices = 0;
    image.OnZoomChange = [&] { ++notices; };
    const std::vector<std::vector<int>> picture = {
        {10, 20, 30, 40, 50},
        {13, 23, 35, 47, 59},
        {100, 0, 255, 1, 7},
    };
    SetPicture(image, picture);
    View(image).show();
    EXPECT_EQ(ShownIndices(image), picture);

    // Worked by hand, as the halved copies' own test works them.
    image.SetZoom(0.5);
    EXPECT_EQ(View(image).size(), QSize(3, 2));
    EXPECT_EQ(ShownIndices(image), (std::vector<std::vector<int>>{{17, 38, 55}, {50, 128, 7}}));
    image.SetZoom(0.25);
    // 0.25 is reduced from the halved copy: (17 + 38 + 50 + 128 + 2) / 4 = 58 and (55 + 7) / 2
    // rounded to 31.
    EXPECT_EQ(ShownIndices(image), (std::vector<std::vector<int>>{{58, 31}}));
    EXPECT_EQ(notices, 2);
    image.SetZoom(0.25);
    EXPECT_EQ(notices, 2) << "no change, no notice";

    // At 2 each picture pixel becomes a 2 x 2 block, so the size is 10 x 6.
    image.SetZoom(2);
    EXPECT_EQ(View(image).size(), QSize(10, 6));
    const auto blocks = ShownIndices(image);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(blocks[y][x], picture[y / 2][x / 2]) << x << "," << y;

    // Between two halvings the pixels are weighed by the area they cover: at 2/3 each screen
    // pixel covers 1.5 x 1.5 picture pixels.
    SetPicture(image, {{30, 60, 90}, {60, 90, 120}, {90, 120, 150}});
    image.SetZoom(2.0 / 3);
    // Screen pixel (0, 0) covers 30, 60, 60 and 90 with weights 1, 0.5, 0.5 and 0.25, giving 112.5
    // / 2.25 = 50. Pixel (1, 0) covers 60, 90, 90 and 120 with weights 0.5, 1, 0.25 and 0.5,
    // giving 90.
    EXPECT_EQ(ShownIndices(image), (std::vector<std::vector<int>>{{50, 90}, {90, 130}}));
    SetPicture(image, {{200, 200, 200}, {200, 200, 200}, {200, 200, 200}});
    EXPECT_EQ(ShownIndices(image), (std::vector<std::vector<int>>{{200, 200}, {200, 200}}))
        << "a changed picture is reduced afresh";
    // ResetZoom returns to 1 and to the picture's own 3 x 3 size.
    image.ResetZoom();
    EXPECT_EQ(image.Zoom(), 1.0);
    EXPECT_EQ(View(image).size(), QSize(3, 3));
}

TEST(TImage, ShowsTwentyFourBitPicturesWithEachColourAveraged) {
    TImage image;
    image.SetAutoSize(true);
    TBitmap& bitmap = *image.Picture()->Bitmap();
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(3, 1);
    // 24-bit rows store blue, green, red, so the first pixel paints (30, 20, 10).
    const uint8_t pixels[] = {10, 20, 30, 31, 41, 51, 1, 2, 3};  // blue, green, red
    std::memcpy(bitmap.ScanLine(0), pixels, sizeof pixels);
    View(image).show();
    QImage shot = View(image).grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0), qRgb(30, 20, 10));
    EXPECT_EQ(shot.pixel(2, 0), qRgb(3, 2, 1));
    image.SetZoom(0.5);
    shot = View(image).grab().toImage();
    ASSERT_EQ(shot.size(), QSize(2, 1));
    // Halving three pixels gives two. The first is each channel's mean with halves rounded up: red
    // (30 + 51) / 2 gives 41, green 31, blue 21. The odd last pixel stands alone.
    EXPECT_EQ(shot.pixel(0, 0), qRgb(41, 31, 21));
    EXPECT_EQ(shot.pixel(1, 0), qRgb(3, 2, 1));
}

TEST(TImage, ZoomedOutPaintsOnlyTheVisiblePartAndMakesHalvedCopiesOnFirstNeed) {
    TScrollBox box;
    TImage* image = PictureInBox(box, 6000, 5000);
    ASSERT_TRUE(ShowAndWait(box));
    RunEventsFor(20);
    EXPECT_EQ(image->HalvedCopies(), 0);

    // 0.25 needs two halvings, 6000 x 5000 to 3000 x 2500 to 1500 x 1250. Neither is made until a
    // paint needs it.
    image->SetZoom(0.25);
    EXPECT_EQ(View(image).size(), QSize(1500, 1250));
    EXPECT_EQ(image->HalvedCopies(), 0) << "made by the paint that needs them";
    Box(box).horizontalScrollBar()->setValue(600);
    Box(box).verticalScrollBar()->setValue(1000);
    image->Repaint();
    EXPECT_EQ(image->HalvedCopies(), 2);
    EXPECT_EQ(ToQt(image->LastPaintedArea()), QRect(600, 1000, Box(box).viewport()->width(), Box(box).viewport()->height()));

    // Screen pixel (610, 1020) is the mean of the means of the 2 x 2 pixels in picture pixels
    // 2440..2443 x 4080..4083.
    auto half = [](int x, int y) {
        // Each level rounds its mean by adding 2 before dividing by 4, and the quarter is worked
        // from the rounded halves, as the image does.
        return (TestIndex(2 * x, 2 * y) + TestIndex(2 * x + 1, 2 * y) + TestIndex(2 * x, 2 * y + 1) +
                TestIndex(2 * x + 1, 2 * y + 1) + 2) / 4;
    };
    const int quarter = (half(1220, 2040) + half(1221, 2040) + half(1220, 2041) + half(1221, 2041) + 2) / 4;
    EXPECT_EQ(View(image).grab(QRect(610, 1020, 1, 1)).toImage().pixel(0, 0), TestColour(quarter));

    image->ResetZoom();
    // ResetZoom discards the halved copies.
    EXPECT_EQ(image->HalvedCopies(), 0);
    EXPECT_EQ(View(image).size(), QSize(6000, 5000));
}

TEST(TImageZoom, CtrlWheelKeepsThePointUnderTheCursorAndKeysTheCentre) {
    TScrollBox box;
    TImage* image = PictureInBox(box, 1000, 800);
    TImageZoom zoom(&box, image);
    ASSERT_TRUE(ShowAndWait(box));
    QScrollBar* horizontal = Box(box).horizontalScrollBar();
    QScrollBar* vertical = Box(box).verticalScrollBar();
    horizontal->setValue(100);
    vertical->setValue(200);
    // Maps a viewport point into the image's coordinates, then into picture coordinates at the
    // current zoom and offset.
    auto pictureAt = [&](QPoint point) { return ToQt(image->PicturePoint(FromQt(QPointF(point - View(image).pos())))); };

    // The wheel over the picture reaches the image; the point is given in its coordinates.
    const QPoint cursor(50, 60);
    const QPointF under = pictureAt(cursor);
    // At zoom 1 with scroll (100, 200), the cursor at (50, 60) is over picture point (150, 260).
    ASSERT_EQ(under, QPointF(150, 260));
    for (const double expected : {2.0, 4.0}) {
        // Each notch up doubles the zoom and each notch down halves it. The scroll is adjusted so
        // the point under the cursor stays put.
        SendWheel(&View(image), cursor - View(image).pos(), 120, Qt::ControlModifier);
        EXPECT_EQ(image->Zoom(), expected);
        EXPECT_EQ(pictureAt(cursor), under) << "at " << expected;
    }
    for (const double expected : {2.0, 1.0}) {
        SendWheel(&View(image), cursor - View(image).pos(), -120, Qt::ControlModifier);
        EXPECT_EQ(image->Zoom(), expected);
        EXPECT_EQ(pictureAt(cursor), under) << "at " << expected;
    }
    // A fine wheel steps once its turns add up to a notch.
    for (int turn = 0; turn < 3; ++turn) SendWheel(&View(image), cursor - View(image).pos(), -40, Qt::ControlModifier);
    EXPECT_EQ(image->Zoom(), 0.5);
    EXPECT_EQ(pictureAt(cursor), under);

    // Keys keep the centre of the box; the steps end at the fit.
    const QPoint centre = Box(box).viewport()->rect().center();
    // Ctrl+1 sets zoom 1, Ctrl+Plus doubles and Ctrl+Minus halves, each keeping the box's centre.
    // The allowed drift is 2 * 0.5 / zoom picture pixels, which is 0.5 at 2 and 2 at 0.5.
    SendKey(&Box(box), Qt::Key_1);
    EXPECT_EQ(image->Zoom(), 1.0);
    QPointF middle = pictureAt(centre);
    SendKey(&Box(box), Qt::Key_Plus);
    EXPECT_EQ(image->Zoom(), 2.0);
    EXPECT_LE((pictureAt(centre) - middle).manhattanLength(), 2 * 0.5 / 2);
    SendKey(&Box(box), Qt::Key_Minus);
    SendKey(&Box(box), Qt::Key_Minus);
    EXPECT_EQ(image->Zoom(), 0.5);
    EXPECT_LE((pictureAt(centre) - middle).manhattanLength(), 2 * 0.5 / 0.5);
    SendKey(&Box(box), Qt::Key_Minus);
    SendKey(&Box(box), Qt::Key_Minus);
    // Here the fit lies below 0.25, so the second Ctrl+Minus below 0.5 lands on the fit rather
    // than on 0.125.
    const double fit = zoom.FitZoom();
    EXPECT_LT(fit, 0.25);
    EXPECT_EQ(image->Zoom(), fit);
    SendKey(&Box(box), Qt::Key_Minus);
    EXPECT_EQ(image->Zoom(), fit) << "nothing below the fit";
    EXPECT_EQ(horizontal->maximum(), 0) << "the whole picture is in the box";
    EXPECT_EQ(vertical->maximum(), 0);
    // The box hides its scroll bars once events run.
    EXPECT_TRUE(WaitUntil([&] { return Box(box).viewport()->rect().contains(View(image).geometry()); }))
        << Box(box).viewport()->rect() << " " << View(image).geometry();
    // Ctrl+Equal steps up from the fit to 0.25, and Ctrl+0 goes straight back to the fit.
    SendKey(&Box(box), Qt::Key_Equal);
    EXPECT_EQ(image->Zoom(), 0.25);
    SendKey(&Box(box), Qt::Key_0);
    EXPECT_EQ(image->Zoom(), fit);

    // The plain wheel and keys without Ctrl scroll as before.
    SendKey(&Box(box), Qt::Key_1);
    const int before = vertical->value();
    // The plain wheel on the viewport scrolls down, so the vertical value grows. Minus without
    // Ctrl leaves the zoom alone.
    SendWheel(Box(box).viewport(), centre, -120, Qt::NoModifier);
    EXPECT_EQ(image->Zoom(), 1.0);
    EXPECT_GT(vertical->value(), before);
    SendKey(&Box(box), Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(image->Zoom(), 1.0);
}

TEST(TImageZoom, HandsTheKeysItDoesNotTakeToTheFormWithTheirModifiers) {
    TScrollBox box;
    TImage* image = PictureInBox(box, 1000, 800);
    TImageZoom zoom(&box, image);
    ASSERT_TRUE(ShowAndWait(box));
    std::vector<std::pair<TKey, TShiftState>> others;
    bool take = true;
    // Each key the zoom does not use reaches OnOtherKey once, with its shift state. The handler's
    // return value, `take`, tells whether the form used the key.
    zoom.OnOtherKey = [&](TKey key, TShiftState shift) {
        others.emplace_back(key, shift);
        return take;
    };
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        TKey expected;
        TShiftState shift;
    } cases[] = {
        {Qt::Key_Right, Qt::AltModifier, TKey::Right, ssAlt},
        {Qt::Key_Left, Qt::AltModifier, TKey::Left, ssAlt},
        {Qt::Key_BracketRight, Qt::NoModifier, TKey::BracketRight, 0},
        {Qt::Key_BracketLeft, Qt::NoModifier, TKey::BracketLeft, 0},
        {Qt::Key_Space, Qt::NoModifier, TKey::Space, 0},
        {Qt::Key_O, Qt::ControlModifier, TKey::O, ssCtrl},
        {Qt::Key_C, Qt::ControlModifier, TKey::C, ssCtrl},
        {Qt::Key_Z, Qt::ShiftModifier, TKey::Z, ssShift},
        {Qt::Key_Comma, Qt::NoModifier, TKey::Comma, 0},
        {Qt::Key_Period, Qt::NoModifier, TKey::Period, 0},
        {Qt::Key_Escape, Qt::NoModifier, TKey::Escape, 0},
    };
    // Exactly one call per key shows the key was neither dropped nor reported twice.
    for (const auto& each : cases) {
        others.clear();
        SendKey(&Box(box), each.key, each.modifiers);
        ASSERT_EQ(others.size(), 1u) << each.key;
        EXPECT_EQ(others[0].first, each.expected) << each.key;
        EXPECT_EQ(others[0].second, each.shift) << each.key;
    }
    // The zoom's own keys never reach the form.
    others.clear();
    SendKey(&Box(box), Qt::Key_Minus);
    // Ctrl+Minus from zoom 1 halves to 0.5 and never reaches OnOtherKey.
    EXPECT_EQ(image->Zoom(), 0.5);
    EXPECT_TRUE(others.empty());
    // A key the form leaves scrolls the box as before.
    take = false;
    // With take false, Ctrl+1 still zooms, since it is the zoom's own key. Down is left to the
    // box, which scrolls.
    SendKey(&Box(box), Qt::Key_1);
    QScrollBar* vertical = Box(box).verticalScrollBar();
    vertical->setValue(0);
    SendKey(&Box(box), Qt::Key_Down, Qt::NoModifier);
    EXPECT_GT(vertical->value(), 0);
}

namespace {

// A window with a drop target on a scroll box and a label beside it.
struct DropWindow {
    // The window is 400 x 300, the box at (10, 10) is 300 x 200 and the label sits at (10, 250).
    // The handler records the files and the drop point before it may throw, so a failed drop is
    // still recorded.
    DropWindow() {
        Window(window).resize(400, 300);
        box = new TScrollBox(window);
        Box(box).setGeometry(10, 10, 300, 200);
        label = new TLabel(window);
        label->SetCaption("status");
        Label(label).setGeometry(10, 250, 200, 20);
        target.SetTarget(box);
        target.OnDrop = [this](TObject* sender, TShiftState, TPoint point, int& effect) {
            EXPECT_EQ(sender, &target);
            drops.push_back(target.Files());
            points.push_back(ToQt(point));
            // Throwing stands in for a handler that fails; otherwise effectToSet decides whether
            // the drop counts.
            if (failWith != nullptr) throw Exception(failWith);
            effect = effectToSet;
        };
        window.Show();
    }

    TForm window;
    TScrollBox* box;
    TLabel* label;
    TDropFileTarget target;
    std::vector<std::vector<std::string>> drops;
    std::vector<QPoint> points;
    const char* failWith = nullptr;
    // DROPEFFECT_COPY by default; setting DROPEFFECT_NONE makes the handler refuse the drop.
    int effectToSet = DROPEFFECT_COPY;
};

}  // namespace

TEST(TDropFileTarget, TakesCopyDropsOfLocalFilesOnlyOverItsTarget) {
    struct Case {
        const char* name;
        QPoint at;
        QByteArray uriList;  // empty: the drag carries text only
        Qt::DropActions offered;
        bool taken;
    };
    // A drop is taken only with copy offered, local files, and a point inside the box. (50, 260)
    // lies on the label and (350, 280) lies outside the box.
    const Case cases[] = {
        {"copy of one file", {100, 100}, "file:///data/a.nc\r\n", Qt::CopyAction, true},
        {"copy or move", {100, 100}, "file:///data/a.nc\r\n", Qt::CopyAction | Qt::MoveAction, true},
        {"localhost", {100, 100}, "file://localhost/data/a.nc\r\n", Qt::CopyAction, true},
        {"move only", {100, 100}, "file:///data/a.nc\r\n", Qt::MoveAction, false},
        {"link only", {100, 100}, "file:///data/a.nc\r\n", Qt::LinkAction, false},
        {"web address", {100, 100}, "https://example.org/a.nc\r\n", Qt::CopyAction, false},
        {"file on another host", {100, 100}, "file://server/data/a.nc\r\n", Qt::CopyAction, false},
        {"text only", {100, 100}, "", Qt::CopyAction, false},
        {"over the label", {50, 260}, "file:///data/a.nc\r\n", Qt::CopyAction, false},
        {"over the window margin", {350, 280}, "file:///data/a.nc\r\n", Qt::CopyAction, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DropWindow window;
        QMimeData data;
        // An empty list sets only plain text, so the drag carries no uri-list at all.
        if (test.uriList.isEmpty())
            data.setText(QStringLiteral("/data/a.nc"));
        else
            data.setData(QStringLiteral("text/uri-list"), test.uriList);

        const DropOutcome outcome = DragAndDrop(&Window(window.window), test.at, data, test.offered);
        EXPECT_EQ(outcome.entered, test.taken);
        EXPECT_EQ(outcome.dropped, test.taken);
        if (test.taken) {
            EXPECT_EQ(outcome.action, Qt::CopyAction);
            ASSERT_EQ(window.drops.size(), 1u);
            EXPECT_EQ(window.drops[0], std::vector<std::string>{"/data/a.nc"});
            // The point is relative to the box: (100, 100) less the box's (10, 10) gives (90, 90).
            EXPECT_EQ(window.points[0], test.at - Box(window.box).pos()) << "the point is on the target";
        } else {
            EXPECT_TRUE(window.drops.empty());
        }
    }
}

TEST(TDropFileTarget, HandsOverEveryFileByteForByte) {
    DropWindow window;
    // 0xFF is no valid UTF-8; a space and a percent sign must survive the decoding too.
    const std::vector<std::string> files = {"/data/odd \xFF name.nc", "/data/100%.nc", "/b"};
    // The paths include a byte that is not valid UTF-8, a space and a percent sign; all must come
    // back unchanged after the drag's encoding and the drop's decoding.
    const auto data = FileDragData(files);
    const DropOutcome outcome = DragAndDrop(&Window(window.window), {100, 100}, *data, Qt::CopyAction);
    EXPECT_TRUE(outcome.dropped);
    ASSERT_EQ(window.drops.size(), 1u);
    EXPECT_EQ(window.drops[0], files);
}

TEST(TDropFileTarget, AFailingDropHasNoEffectShowsItsMessageAndTheNextOneWorks) {
    DropWindow window;
    MessageBoxWatcher boxes;
    const auto data = FileDragData({"/data/a.nc"});

    window.failWith = "Error writing JPEG to file";
    const DropOutcome failed = DragAndDrop(&Window(window.window), {100, 100}, *data, Qt::CopyAction);
    // The handler runs and throws, so the drag entered but nothing was dropped and the action is
    // IgnoreAction.
    EXPECT_TRUE(failed.entered);
    EXPECT_FALSE(failed.dropped);
    EXPECT_EQ(failed.action, Qt::IgnoreAction);
    // The message box is deferred until after the drop, so it is awaited with WaitUntil.
    EXPECT_TRUE(boxes.Boxes().empty()) << "the drop ends before the message shows";
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
    EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Skyvane"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error writing JPEG to file"));

    window.failWith = nullptr;
    const DropOutcome next = DragAndDrop(&Window(window.window), {100, 100}, *data, Qt::CopyAction);
    EXPECT_TRUE(next.dropped);
    EXPECT_EQ(next.action, Qt::CopyAction);
    // Two, because the failed drop was recorded before its handler threw.
    EXPECT_EQ(window.drops.size(), 2u);

    window.effectToSet = DROPEFFECT_NONE;
    EXPECT_FALSE(DragAndDrop(&Window(window.window), {100, 100}, *data, Qt::CopyAction).dropped)
        << "a handler that sets no effect refuses the drop";

    // Events run so any deferred box could appear. Still exactly one box shows that the refused
    // DROPEFFECT_NONE drop reports nothing.
    RunEventsFor(50);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "only the failure is reported";
}

TEST(DefaultExceptionHandler, ShowsTheMessageInACriticalBoxTitledSkyvane) {
    struct Case {
        std::function<void()> fail;
        QString text;
    };
    // Each exception kind maps to a message text: EOutOfMemory and std::bad_alloc give the same
    // text, and the others give their own message.
    const Case cases[] = {
        {[] { throw EWriteError("Error writing JPEG to file"); }, "Error writing JPEG to file"},
        {[] { throw EOutOfMemory(); }, "Out of memory"},
        {[] { throw std::bad_alloc(); }, "Out of memory"},
        {[] { throw std::runtime_error("plain failure"); }, "plain failure"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        MessageBoxWatcher boxes;
        RunWithDefaultHandler(test.fail);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Skyvane"));
        EXPECT_EQ(boxes.Boxes()[0].text, test.text);
    }
    MessageBoxWatcher boxes;
    // A function that throws nothing must show no box.
    RunWithDefaultHandler([] {});
    EXPECT_TRUE(boxes.Boxes().empty());
}
