// The window's way through a folder: the open dialog, the steps to the next and previous file of a
// product at the user's view, on frames made from a real scan moving a few pixels a frame.

#include <cmath>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "app/SkyvaneForm.h"
#include "system/Paths.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/ReadingLine.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int Size = 500;

std::vector<int16_t> RealScan() {
    const std::string path = std::string(SKYVANE_TEST_DATA) +
                             "/OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc";
    int file = 0, variable = 0;
    std::vector<int16_t> samples(static_cast<size_t>(Size) * Size);
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &file), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(file, "Rad", &variable), NC_NOERR);
    EXPECT_EQ(nc_get_var_short(file, variable, samples.data()), NC_NOERR);
    nc_close(file);
    return samples;
}

std::string FrameName(int minute, const char* band = "04") {
    const std::string at = "2019300200" + std::to_string(minute);
    return std::string("OR_ABI-L1b-RadM1-M6C") + band + "_G17_s" + at + "275_e" + at + "332_c" + at + "383.nc";
}

class SequenceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<int16_t> scan = RealScan();
        // Written out of order; another band of the same scans lies beside them.
        for (const int frame : {2, 0, 3, 1}) {
            fixture::NcFile file = fixture::GoesFile(Size, Size);
            std::vector<int16_t>& samples = file.Variable("Rad").samples;
            for (int row = 0; row < Size; ++row)
                for (int column = 0; column < Size; ++column)
                    samples[row * Size + column] = scan[row * Size + std::min(Size - 1, column + 3 * frame)];
            file.Write(folder_.File(FrameName(frame)));
        }
        fixture::GoesFile(Size, Size).Write(folder_.File(FrameName(1, "13")));
    }

    TForm1& Open(const std::string& path) {
        form_ = std::make_unique<TForm1>(std::vector<std::string>{path});
        form_->Show();
        EXPECT_TRUE(WaitUntil([&] { return Window(*form_).windowTitle() == Caption(path); }));
        return *form_;
    }

    static QString Caption(const std::string& path) { return QString::fromStdString("Skyvane - " + path); }

    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&Box(form_->ScrollBox1), &event);
    }

    // The picture point at the middle of the box's client area, as the zoom keys keep it.
    QPointF CentrePoint() {
        QScrollArea& box = Box(form_->ScrollBox1);
        const QSize client = box.viewport()->size();
        const double zoom = form_->Image1->Zoom();
        return {(box.horizontalScrollBar()->value() + (client.width() - 1) / 2) / zoom,
                (box.verticalScrollBar()->value() + (client.height() - 1) / 2) / zoom};
    }

    std::string JpegOf(int frame) {
        std::string name = FrameName(frame);
        return folder_.File(name.replace(name.size() - 3, 3, ".jpg"));
    }

    TempDir folder_;
    std::unique_ptr<TForm1> form_;
};

TEST_F(SequenceWindow, StepsKeepTheZoomAndCentreAndStopAtEitherEnd) {
    TForm1& form = Open(folder_.File(FrameName(1)));
    Window(form).showNormal();
    ASSERT_TRUE(WaitUntil([&] { return !form.Maximized(); }));
    // 4:1 and a point off the middle, so that the box scrolls both ways.
    Press(Qt::Key_Plus, Qt::ControlModifier);
    Press(Qt::Key_Plus, Qt::ControlModifier);
    ASSERT_EQ(form.Image1->Zoom(), 4.0);
    Box(form.ScrollBox1).horizontalScrollBar()->setValue(600);
    Box(form.ScrollBox1).verticalScrollBar()->setValue(900);
    const QPointF centre = CentrePoint();

    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int frame;        // the file shown afterwards
        const char* end;  // the status at an end, else empty
    } steps[] = {
        {Qt::Key_Right, Qt::AltModifier, 2, ""},
        {Qt::Key_BracketRight, Qt::NoModifier, 3, ""},
        {Qt::Key_BracketRight, Qt::NoModifier, 3, "the last of this product's 4 files in its folder"},
        {Qt::Key_Left, Qt::AltModifier, 2, ""},
        {Qt::Key_BracketLeft, Qt::NoModifier, 1, ""},
        {Qt::Key_BracketLeft, Qt::NoModifier, 0, ""},
        {Qt::Key_Left, Qt::AltModifier, 0, "the first of this product's 4 files in its folder"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.frame);
        Press(step.key, step.modifiers);
        EXPECT_EQ(Window(form).windowTitle(), Caption(folder_.File(FrameName(step.frame))) + " - 4:1");
        EXPECT_EQ(form.Image1->Zoom(), 4.0);
        const QPointF now = CentrePoint();
        EXPECT_NEAR(now.x(), centre.x(), 0.5);
        EXPECT_NEAR(now.y(), centre.y(), 0.5);
        EXPECT_FALSE(form.Maximized()) << "a step does not maximise";
        EXPECT_TRUE(FileExists(JpegOf(step.frame)));
        if (*step.end != '\0') EXPECT_EQ(Label(form.LabelStatus).text().toStdString(), step.end);
        else EXPECT_TRUE(Label(form.LabelStatus).text().startsWith("Width: 500   height: 500"));
    }
}

TEST_F(SequenceWindow, TheOpenDialogStartsInTheFilesFolderAndItsChoiceGoesTheDropsRoad) {
    TForm1& form = Open(folder_.File(FrameName(0)));
    Window(form).showNormal();
    ASSERT_TRUE(WaitUntil([&] { return !form.Maximized(); }));
    Press(Qt::Key_Plus, Qt::ControlModifier);
    const std::string chosen = folder_.File(FrameName(3));
    QString directory;
    QStringList filters;
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        directory = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        dialog->selectFile(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    chooser.start();
    Press(Qt::Key_O, Qt::ControlModifier);
    chooser.stop();

    EXPECT_EQ(directory.toStdString(), folder_.Path());
    EXPECT_EQ(filters, QStringList({"NetCDF files (*.nc)", "All files (*)"}));
    EXPECT_EQ(Window(form).windowTitle(), Caption(chosen)) << "a dropped file's caption: at 1:1";
    EXPECT_EQ(form.Image1->Zoom(), 1.0);
    EXPECT_TRUE(form.Maximized());
    EXPECT_TRUE(FileExists(JpegOf(3)));
}

// The loop plays the product's frames under one stretch at the user's view, writes no JPEG, steps
// over a corrupt frame with its cause shown, and pausing leaves the frame shown as the open file.
TEST_F(SequenceWindow, TheLoopPlaysEveryGoodFrameUnderOneStretchAndPausesOnAnOpenFile) {
    // Two more frames after the four: a corrupt one, then one with a single extra-bright pixel.
    const std::string corrupt = folder_.File(FrameName(4));
    WriteFileBytes(corrupt, std::string(4096, 'x'));
    std::vector<std::vector<int16_t>> frames;
    for (int frame = 0; frame < 4; ++frame) {
        fixture::NcFile file = fixture::GoesFile(Size, Size);
        int id = 0, variable = 0;
        std::vector<int16_t> samples(static_cast<size_t>(Size) * Size);
        EXPECT_EQ(nc_open(folder_.File(FrameName(frame)).c_str(), NC_NOWRITE, &id), NC_NOERR);
        EXPECT_EQ(nc_inq_varid(id, "Rad", &variable), NC_NOERR);
        EXPECT_EQ(nc_get_var_short(id, variable, samples.data()), NC_NOERR);
        nc_close(id);
        frames.push_back(samples);
    }
    {
        std::vector<int16_t> hot = frames[3];
        hot[100 * Size + 100] = 4094;
        fixture::NcFile file = fixture::GoesFile(Size, Size);
        file.Variable("Rad").samples = hot;
        file.Write(folder_.File(FrameName(5)));
        frames.push_back(hot);
    }
    // The shared maximum as the README gives the rule: the brightest count that one in 100000 of
    // the good frames' counted samples reach.
    std::vector<long> held(4095, 0);
    long total = 0;
    for (const auto& frame : frames)
        for (const int16_t sample : frame)
            if (static_cast<uint16_t>(sample) <= 4094) {
                ++held[static_cast<uint16_t>(sample)];
                ++total;
            }
    int maximum = 4094;
    for (long reached = 0; maximum > 0; --maximum)
        if ((reached += held[maximum]) >= std::max(1L, total / 100000)) break;
    // An unnamed band stretches linearly; counts above the maximum show white.
    auto grey = [&](int16_t sample) {
        const int count = static_cast<uint16_t>(sample);
        if (count > 4094) return 0;
        if (count >= maximum) return 255;
        return static_cast<int>(std::floor(255.0 * count / maximum));
    };

    TForm1& form = Open(folder_.File(FrameName(0)));
    const auto namesBefore = FileNamesIn(folder_.Path());
    Press(Qt::Key_Plus, Qt::ControlModifier);
    Box(form.ScrollBox1).horizontalScrollBar()->setValue(150);
    Box(form.ScrollBox1).verticalScrollBar()->setValue(200);
    const int across = Box(form.ScrollBox1).horizontalScrollBar()->value();
    const int down = Box(form.ScrollBox1).verticalScrollBar()->value();
    Press(Qt::Key_Space);
    Press(Qt::Key_Period);  // faster: 15 frames/s

    // Frames 2 to 6 of 6 go by, the corrupt one with its cause.
    bool causeShown = false;
    std::vector<int> seen;
    const auto frameIndex = [&] {
        const QString status = Label(form.LabelStatus).text();
        if (status.contains(QString::fromStdString(corrupt + ": "))) causeShown = true;
        return status.startsWith("Loop ") ? status.mid(5, 1).toInt() : 0;
    };
    ASSERT_TRUE(WaitUntil([&] {
        const int at = frameIndex();
        if (seen.empty() || seen.back() != at) seen.push_back(at);
        return at == 6;
    }, 20000)) << Label(form.LabelStatus).text().toStdString();
    EXPECT_TRUE(causeShown);
    EXPECT_TRUE(Label(form.LabelStatus).text().contains("15 frames/s")) << Label(form.LabelStatus).text().toStdString();
    EXPECT_TRUE(Label(form.LabelStatus).text().contains("2019-10-27 20:05:27.5 UTC"))
        << Label(form.LabelStatus).text().toStdString();
    EXPECT_EQ(form.Image1->Zoom(), 2.0);
    EXPECT_EQ(Box(form.ScrollBox1).horizontalScrollBar()->value(), across);
    EXPECT_EQ(Box(form.ScrollBox1).verticalScrollBar()->value(), down);

    // Paused on a good frame: its pixels under the shared stretch, its file the open one.
    ASSERT_TRUE(WaitUntil([&] { return frameIndex() == 2; }, 20000));
    Press(Qt::Key_Space);
    const QString status = Label(form.LabelStatus).text();
    ASSERT_TRUE(status.contains("paused at ")) << status.toStdString();
    const int paused = status.mid(status.indexOf("paused at ") + 10, 1).toInt();
    ASSERT_GE(paused, 1);
    ASSERT_NE(paused, 5) << "the corrupt frame is never shown";
    const int frame = paused <= 4 ? paused - 1 : 4;
    EXPECT_EQ(Window(form).windowTitle(), Caption(folder_.File(FrameName(paused - 1))) + " - 2:1");
    TBitmap& bitmap = *form.Image1->Picture()->Bitmap();
    int wrong = 0;
    for (int row = 0; row < Size; ++row)
        for (int column = 0; column < Size; ++column)
            if (std::abs(bitmap.ScanLine(row)[column] - grey(frames[frame][row * Size + column])) > 0) ++wrong;
    EXPECT_EQ(wrong, 0) << "frame " << paused << " under maximum " << maximum;
    // The readout reads the paused frame's own file.
    QMouseEvent move(QEvent::MouseMove, QPointF(2 * 37 + 1, 2 * 41 + 1), View(form.Image1).mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&View(form.Image1), &move);
    // The whole text: a readout elided beside a long status line keeps it as its hint.
    const QLabel& label = Label(form.LabelReadout);
    const std::string readout = (label.toolTip().isEmpty() ? label.text() : label.toolTip()).toStdString();
    EXPECT_NE(readout.find("count " + std::to_string(static_cast<uint16_t>(frames[frame][41 * Size + 37]))),
              std::string::npos)
        << readout << " / " << Label(form.LabelStatus).text().toStdString();
    // Loop frames write no JPEG.
    EXPECT_EQ(FileNamesIn(folder_.Path()), namesBefore);
}

// An infrared band keeps its fixed ramp in a loop: each frame shows what the file shows alone.
TEST_F(SequenceWindow, AnInfraredLoopShowsEachFrameAsTheFileAlone) {
    const std::string band13 = std::string(SKYVANE_TEST_DATA) +
                               "/OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
    int id = 0, variable = 0;
    std::vector<int16_t> scan(static_cast<size_t>(Size) * Size);
    ASSERT_EQ(nc_open(band13.c_str(), NC_NOWRITE, &id), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(id, "Rad", &variable), NC_NOERR);
    ASSERT_EQ(nc_get_var_short(id, variable, scan.data()), NC_NOERR);
    nc_close(id);
    TempDir infrared;
    std::vector<std::string> paths;
    for (const int frame : {1, 0, 2}) {
        fixture::NcFile file = fixture::GoesFile(Size, Size);
        std::vector<int16_t>& samples = file.Variable("Rad").samples;
        for (int row = 0; row < Size; ++row)
            for (int column = 0; column < Size; ++column)
                samples[row * Size + column] = scan[row * Size + std::min(Size - 1, column + 5 * frame)];
        // A full-disk Mode-3 name gives the band: 13, calibrated.
        const std::string at = "2019300200" + std::to_string(frame);
        file.Write(infrared.File("OR_ABI-L1b-RadF-M3C13_G17_s" + at + "275_e" + at + "344_c" + at + "386.nc"));
    }
    const std::string last = infrared.File("OR_ABI-L1b-RadF-M3C13_G17_s20193002002275_e20193002002344_c20193002002386.nc");
    TForm1& form = Open(last);
    TBitmap& bitmap = *form.Image1->Picture()->Bitmap();
    std::vector<uint8_t> alone;
    for (int row = 0; row < Size; ++row) alone.insert(alone.end(), bitmap.ScanLine(row), bitmap.ScanLine(row) + Size);
    // From the first frame, so that the last one is drawn again by the loop.
    Press(Qt::Key_BracketLeft);
    Press(Qt::Key_BracketLeft);
    ASSERT_NE(Window(form).windowTitle(), Caption(last));

    Press(Qt::Key_Space);
    for (int slower = 0; slower < 3; ++slower) Press(Qt::Key_Comma);  // 1 frame/s
    ASSERT_TRUE(WaitUntil([&] { return Label(form.LabelStatus).text().startsWith("Loop 3/3"); }, 20000))
        << Label(form.LabelStatus).text().toStdString();
    Press(Qt::Key_Space);
    ASSERT_TRUE(Label(form.LabelStatus).text().contains("paused at 3/3")) << Label(form.LabelStatus).text().toStdString();
    int differ = 0;
    for (int row = 0; row < Size; ++row)
        for (int column = 0; column < Size; ++column)
            if (bitmap.ScanLine(row)[column] != alone[static_cast<size_t>(row) * Size + column]) ++differ;
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(Window(form).windowTitle(), Caption(last));
}

// Today's Mode-6 names give no band: the note names the key, and the key (or the option) opens the
// file again with the band its band_id gives, calibrated to temperatures.
TEST_F(SequenceWindow, TheBandFromTheFileByKeyOrOption) {
    const std::string band13 = std::string(SKYVANE_TEST_DATA) +
                               "/OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
    const std::string path = folder_.File(BareName(band13));
    WriteFileBytes(path, ReadFileBytes(band13));
    auto reading = [&](TForm1& form) {
        QMouseEvent move(QEvent::MouseMove, QPointF(100.5, 100.5), View(form.Image1).mapToGlobal(QPointF(0, 0)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&View(form.Image1), &move);
        const QLabel& label = Label(form.LabelReadout);
        return ParseValueLine((label.toolTip().isEmpty() ? label.text() : label.toolTip()).toStdString());
    };
    {
        TForm1& form = Open(path);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&View(form.Image1), &leave);
        EXPECT_TRUE(Label(form.LabelReadout).text().contains("Ctrl+B") || Label(form.LabelReadout).toolTip().contains("Ctrl+B"));
        EXPECT_FALSE(reading(form).hasTemperature) << "stretched";
        Press(Qt::Key_B, Qt::ControlModifier);
        EXPECT_EQ(Window(form).windowTitle(), Caption(path));
        EXPECT_TRUE(reading(form).hasTemperature) << "calibrated as band 13";
    }
    form_ = std::make_unique<TForm1>(std::vector<std::string>{"--band-from-file", path});
    form_->Show();
    ASSERT_TRUE(WaitUntil([&] { return Window(*form_).windowTitle() == Caption(path); }));
    EXPECT_TRUE(reading(*form_).hasTemperature);
}

}  // namespace
