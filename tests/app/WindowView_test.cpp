// The window's view as the user meets it across keys: the loop after E and after T, E after a
// pause, E on a visible band after a pause, and the band note after the band came from band_id.
// The colour pictures are held against the converter's own output for the frame the caption
// names: the window's picture goes through cjpeg at the converter's settings and both through
// djpeg, so that equal pixels mean the same picture.

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "app/KeyTable.h"
#include "app/SkyvaneForm.h"
#include "system/Paths.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrueColourScene.h"

namespace {

using jpegcheck::Quote;

constexpr int Side = 64;

// A full-disk Mode-3 band-13 frame (the name gives the band) with Planck coefficients, its counts
// moved by `frame` so that no two frames are alike.
std::string WriteInfraredFrame(const TempDir& folder, int frame) {
    const std::string at = "2019300200" + std::to_string(frame);
    const std::string path = folder.File("OR_ABI-L1b-RadF-M3C13_G17_s" + at + "275_e" + at + "344_c" + at + "386.nc");
    fixture::NcFile file = fixture::GoesFile(Side, Side);
    for (int index = 0; index < Side * Side; ++index)
        file.Variable("Rad").samples[index] = static_cast<int16_t>((index * 3 + 700 * frame) % 4000);
    file.Write(path);
    int id = 0;
    EXPECT_EQ(nc_open(path.c_str(), NC_WRITE, &id), NC_NOERR);
    EXPECT_EQ(nc_redef(id), NC_NOERR);
    const char* names[4] = {"planck_fk1", "planck_fk2", "planck_bc1", "planck_bc2"};
    const float values[4] = {10736.4f, 1389.86f, 0.13445f, 0.99955f};
    int variables[4];
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(nc_def_var(id, names[index], NC_FLOAT, 0, nullptr, &variables[index]), NC_NOERR);
    EXPECT_EQ(nc_enddef(id), NC_NOERR);
    for (int index = 0; index < 4; ++index) EXPECT_EQ(nc_put_var_float(id, variables[index], &values[index]), NC_NOERR);
    EXPECT_EQ(nc_close(id), NC_NOERR);
    return path;
}

// The picture the window shows, as the user sees it at 1:1.
QImage Shown(TForm1& form, int width, int height) {
    form.Image1->Repaint();
    return View(form.Image1).grab(QRect(0, 0, width, height)).toImage().convertToFormat(QImage::Format_RGB888);
}

// The window's picture as the converter would write it (quality 99, 2 x 2 luma), decoded by djpeg.
jpegcheck::Picture AsTheConverterWouldWrite(const QImage& image, const TempDir& folder) {
    std::string ppm = "P6\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
    for (int row = 0; row < image.height(); ++row)
        ppm.append(reinterpret_cast<const char*>(image.constScanLine(row)), static_cast<size_t>(image.width()) * 3);
    const std::string path = folder.File("shown.ppm");
    WriteFileBytes(path, ppm);
    return jpegcheck::ParsePnm(jpegcheck::Run("cjpeg -quality 99 -sample 2x2 " + Quote(path) + " | djpeg -pnm"));
}

// The one JPEG skyvane-convert writes with `options` for `inputs`, decoded by djpeg.
jpegcheck::Picture Converted(const std::string& options, const std::vector<std::string>& inputs) {
    TempDir out;
    std::string command = Quote(SKYVANE_CONVERT_BINARY) + " -q " + options + " -o " + Quote(out.Path());
    for (const std::string& input : inputs) command += " " + Quote(input);
    jpegcheck::Run(command + " >/dev/null 2>&1");
    const auto names = FileNamesIn(out.Path());
    EXPECT_EQ(names.size(), 1u) << command;
    if (names.empty()) return {};
    return jpegcheck::Decode(out.File(*names.begin()));
}

// Pixels that differ between the two pictures (every one when their sizes differ).
int Differing(const jpegcheck::Picture& shown, const jpegcheck::Picture& expected) {
    if (shown.width != expected.width || shown.height != expected.height || shown.channels != expected.channels)
        return expected.width * expected.height;
    int differ = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            for (int channel = 0; channel < expected.channels; ++channel)
                if (shown.At(x, y, channel) != expected.At(x, y, channel)) {
                    ++differ;
                    break;
                }
    return differ;
}

class WindowView : public ::testing::Test {
protected:
    TForm1& Open(const std::vector<std::string>& arguments, const std::string& path) {
        form_ = std::make_unique<TForm1>(arguments);
        form_->Show();
        EXPECT_TRUE(WaitUntil([&] { return Caption().rfind("Skyvane - " + path, 0) == 0; }));
        return *form_;
    }
    TForm1& Open(const std::string& path) { return Open({path}, path); }

    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&Box(form_->ScrollBox1), &event);
    }

    std::string Caption() const { return Window(*form_).windowTitle().toStdString(); }
    std::string Status() const { return Label(form_->LabelStatus).text().toStdString(); }
    std::string Readout() const {
        const QLabel& label = Label(form_->LabelReadout);
        return (label.toolTip().isEmpty() ? label.text() : label.toolTip()).toStdString();
    }

    // Plays the loop of the file shown and pauses it on a frame after the first; returns the frame
    // paused on, counted from 1.
    int PlayAndPause(int frames) {
        Press(Qt::Key_Space);
        const std::string last = "Loop " + std::to_string(frames) + "/" + std::to_string(frames);
        EXPECT_TRUE(WaitUntil([&] { return Status().rfind(last, 0) == 0; }, 20000)) << Status();
        EXPECT_TRUE(WaitUntil([&] { return Status().rfind("Loop 2/", 0) == 0; }, 20000)) << Status();
        Press(Qt::Key_Space);
        const size_t at = Status().find("paused at ");
        EXPECT_NE(at, std::string::npos) << Status();
        return at == std::string::npos ? 0 : std::stoi(Status().substr(at + 10));
    }

    TempDir folder_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace

// After E the loop plays the enhanced frames, each the converter's --enhance picture of its file,
// and stays so when paused.
TEST_F(WindowView, TheLoopAfterEPlaysTheEnhancedFrames) {
    std::vector<std::string> frames;
    for (int frame = 0; frame < 3; ++frame) frames.push_back(WriteInfraredFrame(folder_, frame));
    TForm1& form = Open(frames[0]);
    Press(Qt::Key_E);
    ASSERT_EQ(Caption(), "Skyvane - " + frames[0] + " - enhanced (bd)");

    const int paused = PlayAndPause(3);
    ASSERT_GE(paused, 1);
    const std::string& file = frames[static_cast<size_t>(paused - 1)];
    EXPECT_EQ(Caption(), "Skyvane - " + file + " - enhanced (bd)");
    const jpegcheck::Picture expected = Converted("--enhance bd", {file});
    EXPECT_EQ(Differing(AsTheConverterWouldWrite(Shown(form, Side, Side), folder_), expected), 0) << Status();
}

// After T the loop plays the true colour of each scan, each the converter's --true-colour picture
// of the scan the caption names.
TEST_F(WindowView, TheLoopAfterTPlaysTheTrueColourOfEachScan) {
    using namespace truecolour;
    const char* scans[3] = {"20190791400000", "20190791410000", "20190791420000"};
    const char* starts[3] = {"2019-03-20T14:00:00.0Z", "2019-03-20T14:10:00.0Z", "2019-03-20T14:20:00.0Z"};
    const char* ends[3] = {"2019-03-20T14:10:00.0Z", "2019-03-20T14:20:00.0Z", "2019-03-20T14:30:00.0Z"};
    std::vector<std::vector<std::string>> files(3);
    for (int scan = 0; scan < 3; ++scan) {
        TempDir made;
        Scene scene;
        scene.start = starts[scan];
        scene.end = ends[scan];
        scene.change = [scan](int, fixture::NcFile& file) {
            for (int16_t& sample : file.Variable("Rad").samples) sample = static_cast<int16_t>(sample + 40 * scan);
        };
        const std::vector<std::string> paths = WriteScene(made, scene);
        for (int band = 1; band <= 3; ++band) {
            files[static_cast<size_t>(scan)].push_back(folder_.File(NameOf(band, scans[scan])));
            WriteFileBytes(files[static_cast<size_t>(scan)].back(), ReadFileBytes(paths[static_cast<size_t>(band - 1)]));
        }
    }
    TForm1& form = Open(files[0][0]);
    Press(Qt::Key_T);
    ASSERT_NE(Caption().find(" - true colour of G16 F 2019-03-20 14:00:00.0 UTC"), std::string::npos) << Caption();

    const int paused = PlayAndPause(3);
    ASSERT_GE(paused, 1);
    const std::vector<std::string>& scan = files[static_cast<size_t>(paused - 1)];
    EXPECT_EQ(Caption().rfind("Skyvane - " + scan[0] + " - true colour of G16 F ", 0), 0u) << Caption();
    const jpegcheck::Picture expected = Converted("--true-colour", scan);
    EXPECT_EQ(Differing(AsTheConverterWouldWrite(Shown(form, Columns, Rows), folder_), expected), 0) << Status();
}

// E after a pause colours the frame paused on, the one the caption and the readout name.
TEST_F(WindowView, EAfterAPauseColoursTheFramePausedOn) {
    std::vector<std::string> frames;
    for (int frame = 0; frame < 3; ++frame) frames.push_back(WriteInfraredFrame(folder_, frame));
    TForm1& form = Open(frames[0]);
    const int paused = PlayAndPause(3);
    ASSERT_GE(paused, 2);
    const std::string& file = frames[static_cast<size_t>(paused - 1)];
    ASSERT_EQ(Caption(), "Skyvane - " + file);

    Press(Qt::Key_E);
    EXPECT_EQ(Caption(), "Skyvane - " + file + " - enhanced (bd)");
    const jpegcheck::Picture expected = Converted("--enhance bd", {file});
    EXPECT_EQ(Differing(AsTheConverterWouldWrite(Shown(form, Side, Side), folder_), expected), 0);
    // The readout reads the same file: its count under the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(10.5, 3.5), View(form.Image1).mapToGlobal(QPointF(0, 0)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&View(form.Image1), &move);
    const int count = (3 * (3 * Side + 10) + 700 * (paused - 1)) % 4000;
    const std::string said = Readout();
    const size_t at = said.find("count " + std::to_string(count));
    ASSERT_NE(at, std::string::npos) << said;
    const size_t after = at + 6 + std::to_string(count).size();
    EXPECT_TRUE(after == said.size() || !std::isdigit(static_cast<unsigned char>(said[after]))) << said;
}

// E on a visible band after a pause names the frame shown, not the file first opened.
TEST_F(WindowView, EOnAVisibleBandNamesTheFrameShown) {
    std::vector<std::string> frames;
    for (int frame = 0; frame < 3; ++frame) {
        const std::string at = "2019300200" + std::to_string(frame);
        frames.push_back(folder_.File("OR_ABI-L1b-RadM1-M6C04_G17_s" + at + "275_e" + at + "332_c" + at + "383.nc"));
        fixture::NcFile file = fixture::GoesFile(Side, Side);
        for (int index = 0; index < Side * Side; ++index)
            file.Variable("Rad").samples[index] = static_cast<int16_t>((index + 100 * frame) % 1000);
        file.Write(frames.back());
    }
    Open(frames[0]);
    const int paused = PlayAndPause(3);
    ASSERT_GE(paused, 2);
    const std::string& file = frames[static_cast<size_t>(paused - 1)];
    MessageBoxWatcher boxes;
    Press(Qt::Key_E);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }, 2000) || !Status().empty());
    std::string said = Status() + " " + Readout();
    for (const auto& box : boxes.Boxes()) said += " " + box.text.toStdString() + " " + box.detail.toStdString();
    EXPECT_NE(said.find(file), std::string::npos) << said;
    EXPECT_EQ(said.find(frames[0]), std::string::npos) << said;
    EXPECT_EQ(Caption(), "Skyvane - " + file);
}

// Once the band comes from band_id (Ctrl+B, or --band-from-file), the note no longer says the
// picture is stretched, nor offers the key that did it.
TEST_F(WindowView, TheBandNoteAfterTheBandCameFromBandId) {
    const std::string band13 = std::string(SKYVANE_TEST_DATA) +
                               "/OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
    const std::string path = folder_.File(BareName(band13));
    WriteFileBytes(path, ReadFileBytes(band13));
    auto note = [&] {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&View(form_->Image1), &leave);
        return Readout();
    };
    const struct {
        const char* how;
        std::vector<std::string> arguments;
        bool pressCtrlB;
    } cases[] = {
        {"Ctrl+B", {path}, true},
        {"--band-from-file", {"--band-from-file", path}, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.how);
        Open(each.arguments, path);
        if (each.pressCtrlB) {
            ASSERT_NE(note().find("so the picture is stretched"), std::string::npos) << note();
            Press(Qt::Key_B, Qt::ControlModifier);
        }
        const std::string said = note();
        EXPECT_EQ(said.find("stretched"), std::string::npos) << said;
        EXPECT_EQ(said.find("Ctrl+B re-opens"), std::string::npos) << said;
        EXPECT_NE(said.find("band 13"), std::string::npos) << said;
        EXPECT_NE(said.find("band_id"), std::string::npos) << said;
    }
}

// A step keeps the product: the next scan's true colour as the converter makes it, and a scan
// that lacks a band shows its grey picture with the status line naming the band.
TEST_F(WindowView, StepsKeepTheProduct) {
    using namespace truecolour;
    const char* scans[3] = {"20190791400000", "20190791410000", "20190791420000"};
    const char* starts[3] = {"2019-03-20T14:00:00.0Z", "2019-03-20T14:10:00.0Z", "2019-03-20T14:20:00.0Z"};
    const char* ends[3] = {"2019-03-20T14:10:00.0Z", "2019-03-20T14:20:00.0Z", "2019-03-20T14:30:00.0Z"};
    std::vector<std::vector<std::string>> files(3);
    for (int scan = 0; scan < 3; ++scan) {
        TempDir made;
        Scene scene;
        scene.start = starts[scan];
        scene.end = ends[scan];
        scene.change = [scan](int, fixture::NcFile& file) {
            for (int16_t& sample : file.Variable("Rad").samples) sample = static_cast<int16_t>(sample + 30 * scan);
        };
        const std::vector<std::string> paths = WriteScene(made, scene);
        // The middle scan lacks band 3.
        for (int band = 1; band <= (scan == 1 ? 2 : 3); ++band) {
            files[static_cast<size_t>(scan)].push_back(folder_.File(NameOf(band, scans[scan])));
            WriteFileBytes(files[static_cast<size_t>(scan)].back(), ReadFileBytes(paths[static_cast<size_t>(band - 1)]));
        }
    }
    TForm1& form = Open(files[0][0]);
    Press(Qt::Key_T);
    Press(Qt::Key_BracketRight);
    EXPECT_EQ(Caption(), "Skyvane - " + files[1][0]);
    EXPECT_NE(Status().find("no true colour: the folder lacks band 3 of this scan, shown grey"), std::string::npos)
        << Status();
    // The grey picture: the one the window wrote for the file (a YCbCr JPEG of grey pixels), decoded.
    std::string jpeg = files[1][0];
    jpeg.replace(jpeg.size() - 3, 3, ".jpg");
    const QImage grey = Shown(form, Columns, Rows);
    int differ = 0;
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Columns; ++x) {
            const QRgb pixel = grey.pixel(x, y);
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)) ++differ;
        }
    EXPECT_EQ(differ, 0) << "grey, no colour";
    EXPECT_EQ(Differing(AsTheConverterWouldWrite(grey, folder_), jpegcheck::Decode(jpeg)), 0);

    Press(Qt::Key_BracketRight);
    EXPECT_EQ(Caption().rfind("Skyvane - " + files[2][0] + " - true colour of G16 F ", 0), 0u) << Caption();
    EXPECT_EQ(Status().find("shown grey"), std::string::npos) << Status();
    EXPECT_EQ(Differing(AsTheConverterWouldWrite(Shown(form, Columns, Rows), folder_), Converted("--true-colour", files[2])),
              0);
}

// P goes through every product in turn; the caption and the status line name the one shown, or
// say why the file has none.
TEST_F(WindowView, PCyclesTheProductsNamingEach) {
    const std::string path = WriteInfraredFrame(folder_, 0);
    Open(path);
    const std::string width = "Width: 64   height: 64";
    const struct {
        const char* caption;  // after the file's name
        const char* status;   // the status line's end
    } steps[] = {
        {" - enhanced (bd)", "   enhanced (bd)"},
        {" - enhanced (clouds)", "   enhanced (clouds)"},
        {"", "   true colour: true colour (T) is made from bands 1, 2 and 3: this file is none of them, shown grey"},
        {"", ""},
    };
    for (const auto& step : steps) {
        Press(Qt::Key_P);
        SCOPED_TRACE(step.caption);
        EXPECT_EQ(Caption(), "Skyvane - " + path + step.caption);
        EXPECT_EQ(Status().rfind(width, 0), 0u) << Status();
        const std::string end = step.status;
        EXPECT_TRUE(Status().size() >= end.size() && Status().compare(Status().size() - end.size(), end.size(), end) == 0)
            << Status();
        EXPECT_EQ(Status().find("shown grey") == std::string::npos, end.find("shown grey") == std::string::npos);
    }
}

// The keys are one table: no key with its modifiers gives two commands, every command has a key,
// and the lookup ignores the mouse buttons held but not the modifiers.
TEST(KeyTable, EachKeyGivesOneCommandAndEveryCommandHasAKey) {
    std::set<std::pair<int, unsigned>> keys;
    std::set<int> commands;
    for (const TKeyBinding& binding : KeyTable()) {
        EXPECT_TRUE(keys.insert({static_cast<int>(binding.Key), binding.Modifiers}).second) << binding.Keys;
        commands.insert(static_cast<int>(binding.Command));
    }
    EXPECT_EQ(commands.size(), static_cast<size_t>(TCommand::MapLines) + 1);
    const struct {
        TKey key;
        TShiftState shift;
        bool found;
        TCommand command;
    } cases[] = {
        {TKey::E, 0, true, TCommand::Enhance},
        {TKey::E, ssLeft, true, TCommand::Enhance},
        {TKey::E, ssShift, false, TCommand::Enhance},
        {TKey::C, ssCtrl, true, TCommand::CopyReadout},
        {TKey::C, ssCtrl | ssShift, false, TCommand::CopyReadout},
        {TKey::Right, ssAlt, true, TCommand::NextFile},
        {TKey::Right, 0, false, TCommand::NextFile},
        {TKey::P, 0, true, TCommand::NextProduct},
    };
    for (const auto& each : cases) {
        TCommand command = TCommand::OpenFile;
        EXPECT_EQ(CommandOfKey(each.key, each.shift, command), each.found);
        if (each.found) {
            EXPECT_EQ(command, each.command);
        }
    }
}
