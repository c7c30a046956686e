// The window's readout under the pointer, on Qt's offscreen platform: real pixels at 1:1 and zoomed
// against values worked out apart (tests/support/WorkedValues.h), fill, space, a plain file, the
// word about today's names, and the file let go after a pause.

#include "app/SkyvaneForm.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include "tests/support/NetCDFFixture.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/ReadingLine.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkedValues.h"

namespace {

const std::string Mode6Band13 = "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
const std::string FullDiskBand13 = "OR_ABI-L1b-RadF-M3C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";

std::string TestData(const std::string& name) { return std::string(SKYVANE_TEST_DATA) + "/" + name; }

class ReadoutTest : public ::testing::Test {
protected:
    TForm1& Open() {
        form_ = std::make_unique<TForm1>(std::vector<std::string>{});
        form_->Show();
        EXPECT_TRUE(WaitUntil([&] { return Window(*form_).windowHandle() && Window(*form_).windowHandle()->isExposed(); }));
        return *form_;
    }
    void Drop(const std::string& file) {
        const auto data = FileDragData({file});
        DragAndDrop(&Window(*form_), Box(form_->ScrollBox1).geometry().center(), *data, Qt::CopyAction);
    }
    std::string Copy(const std::string& from, const std::string& name) {
        const std::string path = folder_.File(name);
        WriteFileBytes(path, ReadFileBytes(from));
        return path;
    }
    // Moves the pointer to `at` of Image1 (view pixels) and gives the readout's text.
    std::string PointAt(QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, View(form_->Image1).mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&View(form_->Image1), &move);
        return Readout();
    }
    std::string Leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&View(form_->Image1), &leave);
        return Readout();
    }
    // The readout's whole text: what it shows, or, where the window is too narrow for that, its
    // tooltip, of which it shows the start and the end, or (a pixel's reading) some of its parts,
    // each whole and in their order.
    std::string Readout() const {
        const QLabel& label = Label(form_->LabelReadout);
        if (!label.isVisible()) return {};
        const QString shown = label.text();
        const QString whole = label.toolTip();
        if (whole.isEmpty()) return shown.toStdString();
        const qsizetype gap = shown.indexOf(QChar(0x2026));
        if (gap >= 0) {
            EXPECT_TRUE(whole.startsWith(shown.left(gap)) && whole.endsWith(shown.mid(gap + 1))) << shown.toStdString();
        } else {
            const QStringList parts = whole.split(", ");
            qsizetype next = 0;
            for (const QString& part : shown.split(", ")) {
                while (next < parts.size() && parts[next] != part) ++next;
                EXPECT_LT(next, parts.size()) << "\"" << part.toStdString() << "\" is no whole part of " << whole.toStdString();
                ++next;
            }
        }
        return whole.toStdString();
    }

    TempDir folder_;
    std::unique_ptr<TForm1> form_;
};

// Whether this process holds a descriptor of the file at the canonical path `path`, there or removed.
bool HoldsOpen(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target == path || target == path + " (deleted)") return true;
    }
    return false;
}

}  // namespace

// The readout sits at the bottom right, level with the status line, in its font and height, and keeps
// those distances as the window changes size; the status line keeps its texts.
TEST_F(ReadoutTest, SitsAtTheBottomRightBesideTheStatusLine) {
    TForm1& form = Open();
    EXPECT_NE(Window(form).findChild<QLabel*>("LabelReadout"), nullptr);
    EXPECT_FALSE(Label(form.LabelReadout).isVisible()) << "nothing to say before a picture";
    const std::string path = Copy(TestData(Mode6Band13), FullDiskBand13);
    Drop(path);
    EXPECT_EQ(Label(form.LabelStatus).text(), "Width: 500   height: 500   at -137.00" + QString(QChar(0x00B0)));
    ASSERT_NE(PointAt({10.5, 20.5}), "");
    const std::string whole = Readout();
    for (const QSize size : {Window(form).size(), QSize(900, 600), QSize(527, 336)}) {
        if (size != Window(form).size()) {
            Window(form).showNormal();
            Window(form).resize(size);
            WaitUntil([&] { return Window(form).size() == size; });
            PointAt({10.5, 20.5});
        }
        const QRect readout = Label(form.LabelReadout).geometry();
        EXPECT_EQ(Window(form).width() - readout.right() - 1, 16);
        EXPECT_EQ(readout.top(), Label(form.LabelStatus).geometry().top());
        EXPECT_EQ(readout.height(), Label(form.LabelStatus).height());
        EXPECT_EQ(Label(form.LabelReadout).font(), Label(form.LabelStatus).font());
        EXPECT_GE(readout.left(), Label(form.LabelStatus).geometry().right()) << "beside it, not over it";
    }
    // The window as it was before the conversion is too narrow for the whole readout: it leaves out
    // whole parts, least important first, and keeps the temperature; nothing is cut in the middle.
    const QString shown = Label(form.LabelReadout).text();
    EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_NE(shown.toStdString(), whole);
    EXPECT_TRUE(shown.contains(" K")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("count")) << shown.toStdString();
    EXPECT_EQ(Readout(), whole);
}

// Real band-13 pixels under the pointer at 1:1, 4:1 and 1:4: the pixel, the count read with
// netCDF-C, the brightness temperature of its radiance through the file's own Planck coefficients
// and its place by the PUG's equations.
TEST_F(ReadoutTest, RealPixelsAtAnyZoomAgreeWithTheFileAndThePublishedFormulas) {
    TForm1& form = Open();
    const std::string path = Copy(TestData(Mode6Band13), FullDiskBand13);
    Drop(path);
    const worked::File file(path);
    const double scale = file.FloatAttribute("Rad", "scale_factor");
    const double offset = file.FloatAttribute("Rad", "add_offset");
    struct Case {
        double zoom;
        int column, row;
    };
    const Case cases[] = {{1, 0, 0},   {1, 147, 177}, {1, 499, 499}, {1, 250, 249}, {4, 147, 177},
                          {4, 31, 402}, {0.25, 148, 176}, {0.25, 496, 0}, {0.25, 0, 496}};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.zoom) + ": " + std::to_string(test.column) + ", " + std::to_string(test.row));
        form.Image1->SetZoom(test.zoom);
        // A whole view pixel inside the picture pixel, as a real pointer lies.
        const QPointF at(std::floor(test.column * test.zoom + test.zoom / 2), std::floor(test.row * test.zoom + test.zoom / 2));
        const ValueLine value = ParseValueLine(PointAt(at));
        EXPECT_EQ(value.column, test.column);
        EXPECT_EQ(value.row, test.row);
        const uint16_t count = file.Count(test.column, test.row);
        EXPECT_EQ(value.count, count);
        ASSERT_TRUE(value.hasTemperature) << Readout();
        EXPECT_NEAR(value.temperature, worked::BrightnessTemperature(worked::PlanckOf(file), count * scale + offset),
                    0.0051);
        double latitude = 0, longitude = 0;
        ASSERT_TRUE(LatLonOf(worked::ProjectionOf(file), file.ScanAngle("x", test.column),
                             file.ScanAngle("y", test.row), latitude, longitude));
        EXPECT_NEAR(value.latitude, latitude, 0.00006);
        EXPECT_NEAR(value.longitude, longitude, 0.00006);
    }
    EXPECT_EQ(Leave(), "") << "cleared when the pointer leaves";
    form.Image1->SetZoom(1);
    PointAt({3, 3});
    EXPECT_EQ(PointAt({500.5, 3}), "") << "cleared beyond the picture's edge";
}

// A fill count says "no data" and a pixel in space "off the Earth"; a plain file tells its column,
// row and count only.
TEST_F(ReadoutTest, FillSpaceAndAPlainFile) {
    TForm1& form = Open();
    fixture::NcFile disk = fixture::GoesFileOnGrid(9, 9, 0.04, -0.16, -0.04, 0.16);
    disk.Variable("Rad").samples[4 * 9 + 3] = 4095;
    const std::string gridded = folder_.File("OR_ABI-L1b-RadF-M3C13_disk.nc");
    disk.Write(gridded);
    Drop(gridded);
    form.Image1->SetZoom(8);
    const worked::File file(gridded);
    std::string text = PointAt({3 * 8 + 4, 4 * 8 + 4});
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(LatLonOf(worked::ProjectionOf(file), file.ScanAngle("x", 3), file.ScanAngle("y", 4), latitude, longitude));
    char expected[160];
    std::snprintf(expected, sizeof expected, "column 3, row 4, count 4095, no data, latitude %.4f, longitude %.4f",
                  latitude, longitude);
    EXPECT_EQ(text, expected);
    text = PointAt({4, 4});
    EXPECT_FALSE(LatLonOf(worked::ProjectionOf(file), file.ScanAngle("x", 0), file.ScanAngle("y", 0), latitude, longitude));
    const ValueLine corner = ParseValueLine(text);
    EXPECT_EQ(corner.count, file.Count(0, 0));
    EXPECT_NE(text.find(", off the Earth"), std::string::npos) << text;

    const std::string plain = folder_.File("plain.nc");
    fixture::PlainFile(30, 20, "Rad").Write(plain);
    Drop(plain);
    for (const auto& [column, row] : {std::pair{0, 0}, std::pair{29, 19}, std::pair{12, 7}}) {
        const std::string shown = PointAt({column + 0.5, row + 0.5});
        EXPECT_EQ(shown, "column " + std::to_string(column) + ", row " + std::to_string(row) + ", count " +
                             std::to_string(worked::File(plain).Count(column, row)));
    }
}

// Today's names give no band: the readout says what band_id holds while the pointer is away, and
// the picture under it is read as the stretch it was drawn as.
TEST_F(ReadoutTest, TodaysNamesHearWhatBandIdSays) {
    TForm1& form = Open();
    const std::string path = Copy(TestData(Mode6Band13), Mode6Band13);
    Drop(path);
    const std::string note =
        "band_id says infrared band 13; this name gives no band, so the picture is stretched; "
        "skyvane-convert --band-from-file calibrates it; Ctrl+B re-opens it so";
    EXPECT_EQ(Readout(), note);
    const ValueLine value = ParseValueLine(PointAt({147.5, 177.5}));
    EXPECT_TRUE(value.hasRadiance);
    EXPECT_FALSE(value.hasTemperature);
    EXPECT_EQ(Leave(), note);
    EXPECT_EQ(Label(form.LabelStatus).text(), "Width: 500   height: 500   at -137.00" + QString(QChar(0x00B0)));

    // A full-disk name, or a file without an infrared band_id, has nothing to add.
    Drop(Copy(TestData(Mode6Band13), FullDiskBand13));
    EXPECT_EQ(Readout(), "");
    Drop(Copy(TestData("OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc"), "visible.nc"));
    EXPECT_EQ(Readout(), "");
}

// The file is let go a moment after the pointer stops; a file removed meanwhile is named with the
// cause, and the next picture reads again.
TEST_F(ReadoutTest, TheFileIsClosedAfterAPauseAndAGoneFileIsNamed) {
    Open();
    const std::string path = std::filesystem::canonical(Copy(TestData(Mode6Band13), FullDiskBand13)).string();
    Drop(path);
    ASSERT_NE(ParseValueLine(PointAt({5.5, 5.5})).count, -1);
    EXPECT_TRUE(HoldsOpen(path));
    EXPECT_TRUE(WaitUntil([&] { return !HoldsOpen(path); }, 5000));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(PointAt({6.5, 5.5}), "cannot read " + path + ": no such file");
    EXPECT_FALSE(HoldsOpen(path));
}

// Ctrl+C over the picture puts the readout's whole text, after the file's name, on the clipboard;
// the letter alone or with other modifiers, and Ctrl+C before any picture, leave it as it was.
TEST_F(ReadoutTest, CtrlCCopiesTheReadoutWithTheFileName) {
    TForm1& form = Open();
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto press = [&](Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_C, modifiers, "c");
        QApplication::sendEvent(&Box(form.ScrollBox1), &event);
    };
    clipboard->setText("before");
    press(Qt::ControlModifier);
    EXPECT_EQ(clipboard->text().toStdString(), "before") << "no picture, nothing to copy";

    const std::string path = Copy(TestData(Mode6Band13), FullDiskBand13);
    Drop(path);
    const std::string shown = PointAt({147.5, 177.5});
    ASSERT_NE(shown, "");
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
                                                  Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
                                                  Qt::KeyboardModifiers(Qt::AltModifier)}) {
        press(modifiers);
        EXPECT_EQ(clipboard->text().toStdString(), "before");
    }
    press(Qt::ControlModifier);
    const std::string copied = clipboard->text().toStdString();
    EXPECT_EQ(copied, FullDiskBand13 + ": " + shown);
    const ValueLine value = ParseValueLine(copied);
    EXPECT_EQ(value.file, FullDiskBand13);
    EXPECT_EQ(value.column, 147);
    EXPECT_EQ(value.row, 177);
    EXPECT_EQ(value.count, worked::File(path).Count(147, 177));
}
