/*
 * Tests the image view, the file drop target and the default exception handler through real Qt
 * widgets. The test pictures are 8-bit bitmaps whose palette and pixel pattern let each painted
 * colour be checked against its position. Drops are simulated with DragAndDrop on a window whose
 * scroll area is the target, and message boxes are recorded by MessageBoxWatcher. The drop tests
 * share the DropWindow fixture, whose handler records every call before it throws or sets the
 * effect.
 */
#include "platform/widgets.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/gdi.h"
#include "tests/support/QtTestSupport.h"

namespace {

// A palette in which index i shows (i, 255 - i, 7), so that a painted colour tells its index
// and that the colour table, not the byte, decides the colour.
HPALETTE TestPalette() {
    // LOGPALETTE already holds one PALETTEENTRY, so 255 more make room for all 256 entries.
    std::vector<uint8_t> record(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(record.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        // Red rises and green falls with the index, so no two entries share a colour; the fourth
        // byte is the entry's flags, left at 0.
        palette->palPalEntry[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0};
    }
    return CreatePalette(palette);
}

// Must match the entries TestPalette builds, so a pixel's expected colour is
// TestColour(TestIndex(x, y)).
QRgb TestColour(int index) { return qRgb(index, 255 - index, 7); }

// Pixel (x, y) of the test pictures holds (x + 3 * y) mod 256.
int TestIndex(int x, int y) { return (x + 3 * y) % 256; }

void FillTestPicture(TBitmap& bitmap, int width, int height) {
    // Pixel format and palette are set before the size, and each row is then written through
    // ScanLine, one byte per pixel.
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(TestPalette());
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(TestIndex(x, y));
    }
}

}  // namespace

TEST(TImage, AutoSizeFollowsPicturesWithBothSidesAboveZero) {
    TImage image;
    image.resize(225, 97);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);

    bitmap.SetSize(40, 30);
    image.Picture()->Assign(&bitmap);
    EXPECT_EQ(image.size(), QSize(225, 97)) << "AutoSize is off";

    // Turning AutoSize on takes the current picture's size at once; later changes of width or
    // height are followed, except that a side of 0 leaves the last size.
    image.SetAutoSize(true);
    EXPECT_EQ(image.size(), QSize(40, 30));
    image.Picture()->Bitmap()->SetWidth(70);
    EXPECT_EQ(image.size(), QSize(70, 30));
    image.Picture()->Bitmap()->SetHeight(0);
    EXPECT_EQ(image.size(), QSize(70, 30)) << "an empty picture leaves the size";
    image.Picture()->Bitmap()->SetSize(12, 9);
    EXPECT_EQ(image.size(), QSize(12, 9));
}

TEST(TImage, PaintsThePictureAtOneToOneThroughItsColourTable) {
    TImage image;
    image.SetAutoSize(true);
    FillTestPicture(*image.Picture()->Bitmap(), 37, 23);
    image.show();

    // The grab is at 1:1, so each shot pixel should be the palette colour of the picture byte at
    // the same place; the four corners and an inner point cover every edge.
    const QImage shot = image.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(37, 23));
    for (const QPoint point : {QPoint(0, 0), QPoint(36, 0), QPoint(0, 22), QPoint(36, 22), QPoint(20, 11)}) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        EXPECT_EQ(shot.pixel(point), TestColour(TestIndex(point.x(), point.y())));
    }
}

TEST(TImage, RepaintConvertsOnlyTheVisiblePartOfALargePicture) {
    QScrollArea box;
    box.resize(300, 200);
    auto* image = new TImage;
    image->SetAutoSize(true);
    FillTestPicture(*image->Picture()->Bitmap(), 6000, 5000);
    box.setWidget(image);
    box.show();
    ASSERT_TRUE(WaitUntil([&] { return box.windowHandle() && box.windowHandle()->isExposed(); }));
    RunEventsFor(20);
    box.horizontalScrollBar()->setValue(2500);
    box.verticalScrollBar()->setValue(4000);

    image->Repaint();
    const QRect visible(2500, 4000, box.viewport()->width(), box.viewport()->height());
    // At 1:1 the painted area is the viewport's rectangle at the scroll offset, which is also the
    // part of the picture that was converted.
    EXPECT_EQ(image->LastPaintedArea(), visible);

    const QImage shot = image->grab(QRect(2510, 4020, 4, 4)).toImage();
    // Worked: (2510 + 3 * 4020) mod 256 = 14570 - 56 * 256 = 234, so the pixel must be (234, 21,
    // 7); (2513, 4022) gives 243.
    EXPECT_EQ(shot.pixel(0, 0), TestColour(TestIndex(2510, 4020)));
    EXPECT_EQ(shot.pixel(3, 2), TestColour(TestIndex(2513, 4022)));
}

namespace {

// A window with a drop target on a scroll area and a label beside it.
struct DropWindow {
    // The scroll area, at (10, 10) and 300 x 200, is the drop target; the label at (10, 250) and
    // the rest of the 400 x 300 window lie outside it.
    DropWindow() {
        window.resize(400, 300);
        box = new QScrollArea(&window);
        box->setGeometry(10, 10, 300, 200);
        label = new QLabel(QStringLiteral("status"), &window);
        label->setGeometry(10, 250, 200, 20);
        target.SetTarget(box);
        target.OnDrop = [this](QObject* sender, TShiftState, QPoint point, int& effect) {
            EXPECT_EQ(sender, &target);
            // Files and point are recorded before any throw, so a failed drop still counts in
            // drops and points.
            drops.push_back(target.Files());
            points.push_back(point);
            // With failWith set the handler throws, so the drop must end with no effect; otherwise
            // it reports effectToSet, which is copy unless a test changes it.
            if (failWith != nullptr) throw Exception(failWith);
            effect = effectToSet;
        };
        window.show();
    }

    QWidget window;
    QScrollArea* box;
    QLabel* label;
    TDropFileTarget target;
    std::vector<std::vector<std::string>> drops;
    std::vector<QPoint> points;
    const char* failWith = nullptr;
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
    // Only copy is taken, since DragTypes stays at dtCopy, and copy or move chooses copy. URIs
    // that are not local files are refused, as is a text-only drag or a drop on the label or
    // beside the box.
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
        if (test.uriList.isEmpty())
            data.setText(QStringLiteral("/data/a.nc"));
        else
            data.setData(QStringLiteral("text/uri-list"), test.uriList);

        const DropOutcome outcome = DragAndDrop(&window.window, test.at, data, test.offered);
        EXPECT_EQ(outcome.entered, test.taken);
        EXPECT_EQ(outcome.dropped, test.taken);
        if (test.taken) {
            EXPECT_EQ(outcome.action, Qt::CopyAction);
            ASSERT_EQ(window.drops.size(), 1u);
            EXPECT_EQ(window.drops[0], std::vector<std::string>{"/data/a.nc"});
            // The handler's point is in the target's coordinates: (100, 100) less the box's place
            // (10, 10) gives (90, 90).
            EXPECT_EQ(window.points[0], test.at - window.box->pos()) << "the point is on the target";
        } else {
            EXPECT_TRUE(window.drops.empty());
        }
    }
}

TEST(TDropFileTarget, HandsOverEveryFileByteForByte) {
    DropWindow window;
    // 0xFF is no valid UTF-8; a space and a percent sign must survive the decoding too.
    const std::vector<std::string> files = {"/data/odd \xFF name.nc", "/data/100%.nc", "/b"};
    const auto data = FileDragData(files);
    const DropOutcome outcome = DragAndDrop(&window.window, {100, 100}, *data, Qt::CopyAction);
    EXPECT_TRUE(outcome.dropped);
    ASSERT_EQ(window.drops.size(), 1u);
    EXPECT_EQ(window.drops[0], files);
}

TEST(TDropFileTarget, AFailingDropHasNoEffectShowsItsMessageAndTheNextOneWorks) {
    DropWindow window;
    MessageBoxWatcher boxes;
    const auto data = FileDragData({"/data/a.nc"});

    window.failWith = "Error writing JPEG to file";
    const DropOutcome failed = DragAndDrop(&window.window, {100, 100}, *data, Qt::CopyAction);
    EXPECT_TRUE(failed.entered);
    EXPECT_FALSE(failed.dropped);
    EXPECT_EQ(failed.action, Qt::IgnoreAction);
    // The message must wait for the drop to end, so no box exists when DragAndDrop returns; it
    // appears only once events run.
    EXPECT_TRUE(boxes.Boxes().empty()) << "the drop ends before the message shows";
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
    EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Skyvane"));
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("Error writing JPEG to file"));

    window.failWith = nullptr;
    const DropOutcome next = DragAndDrop(&window.window, {100, 100}, *data, Qt::CopyAction);
    EXPECT_TRUE(next.dropped);
    EXPECT_EQ(next.action, Qt::CopyAction);
    // Two, since the failed drop recorded its files before throwing.
    EXPECT_EQ(window.drops.size(), 2u);

    // A handler setting DROPEFFECT_NONE refuses the drop without any message, which the final
    // count of one box confirms.
    window.effectToSet = DROPEFFECT_NONE;
    EXPECT_FALSE(DragAndDrop(&window.window, {100, 100}, *data, Qt::CopyAction).dropped)
        << "a handler that sets no effect refuses the drop";

    RunEventsFor(50);
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "only the failure is reported";
}

TEST(DefaultExceptionHandler, ShowsTheMessageInACriticalBoxTitledSkyvane) {
    struct Case {
        std::function<void()> fail;
        QString text;
    };
    // std::bad_alloc gives the same text as EOutOfMemory, and any other std::exception shows its
    // what() text.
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
    RunWithDefaultHandler([] {});
    EXPECT_TRUE(boxes.Boxes().empty());
}
