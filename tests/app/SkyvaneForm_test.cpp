/*
 * Tests the Skyvane window and three helpers it uses: StatusText, JpegFileName and
 * CentredScrollPosition. Each FormTest builds a TForm1 from a command line, writes NetCDF fixture
 * files into a temporary folder, and passes files to the form either as arguments (read on the
 * first startup-timer tick) or by a simulated drag onto ScrollBox1. The conversion, the message
 * boxes and the window changes all arrive through the event loop, so tests poll with WaitUntil or
 * run events for a fixed time before checking that none appeared. Tests that switch the
 * process-wide default locale rely on TearDown, or reset it themselves, so later tests see C
 * formatting again.
 */
#include "app/SkyvaneForm.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/DamagedFiles.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// The name follows the GOES-16 band 13 pattern, and several tests check the JPEG name derived from
// it: the name ending in "_test.nc" yields the one ending in "_test.jpg".
const char* const Band13Name = "OR_ABI-L1b-RadF-M3C13_G16_s20170590337505_test.nc";

// Appends the degree sign U+00B0, so Degrees("-75.00") gives "-75.00°", the way the status line
// ends.
QString Degrees(const char* number) { return QString::fromUtf8(number) + QChar(0x00B0); }

// The status line's text as the label shows it.
QString Status(int width, int height, float longitude) { return QString::fromStdString(StatusText(width, height, longitude)); }

// A shown window, made the way the program makes it, with the given command line.
class FormTest : public ::testing::Test {
protected:
    // QLocale::setDefault is process-wide, so a test that switches to German would otherwise leave
    // comma decimals for every later test's status text.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Each call replaces form_, so a reference from an earlier Open in the same test, as in the
    // looped tests, no longer points at a live form.
    TForm1& Open(std::vector<std::string> arguments = {}) {
        Make(std::move(arguments));
        return Show();
    }

    // Open in two steps, for a test that looks at the window before it is shown.
    TForm1& Make(std::vector<std::string> arguments = {}) {
        // Resetting the unique_ptr destroys any form from a previous iteration before the new one
        // takes over.
        form_ = std::make_unique<TForm1>(std::move(arguments));
        return *form_;
    }
    TForm1& Show() {
        form_->Show();
        // Drags and geometry checks need a mapped native window. EXPECT rather than ASSERT lets a
        // timeout be recorded while the test still goes on with the form.
        EXPECT_TRUE(WaitUntil([&] { return Window(*form_).windowHandle() && Window(*form_).windowHandle()->isExposed(); }));
        return *form_;
    }

    // Drops the files onto the middle of ScrollBox1.
    DropOutcome Drop(const std::vector<std::string>& files) {
        const auto data = FileDragData(files);
        // ScrollBox1's geometry is relative to the window, and DragAndDrop is aimed at the window,
        // so its centre lands inside the box.
        const QPoint centre = Box(form_->ScrollBox1).geometry().center();
        // CopyAction is used because the drop target's DragTypes holds only dtCopy; a move is
        // refused, as the one-file test shows.
        return DragAndDrop(&Window(*form_), centre, *data, Qt::CopyAction);
    }

    std::string GoesFile(const std::string& name, int width, int height) {
        // Every file goes into the one temporary folder, so JPEGs written beside it can be found
        // there with folder_.File.
        const std::string path = folder_.File(name);
        fixture::GoesFile(width, height).Write(path);
        return path;
    }

    // Declared before form_, so it is destroyed after it: the form is gone before its folder is
    // removed.
    TempDir folder_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace

// A plain TEST, so TearDown does not run and the locale is reset by hand at the end.
TEST(StatusText, FormatsWithTheLocalesDecimalSeparator) {
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Status(5424, 5424, -75.0f), "Width: 5424   height: 5424   at " + Degrees("-75.00"));
    EXPECT_EQ(Status(0, 0, 0.0f), "Width: 0   height: 0   at " + Degrees("0.00"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Status(500, 300, -137.2f), "Width: 500   height: 300   at " + Degrees("-137,20"));
    // 12345.678 rounds to 12345,68 at two places, and no thousands separator is inserted.
    EXPECT_EQ(Status(1, 2, 12345.678f), "Width: 1   height: 2   at " + Degrees("12345,68"))
        << "no group separator, as printf would not write one";
    // Locales that write their own minus sign or digits still get printf's, with their separator.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_EQ(Status(500, 300, -137.2f), "Width: 500   height: 300   at " + Degrees("-137,20"));
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString arabic = Status(500, 300, -137.2f);
    // Only the text up to the integer part is pinned, because what follows it is left to that
    // locale's separator.
    EXPECT_TRUE(arabic.startsWith("Width: 500   height: 300   at -137")) << arabic.toStdString();
    QLocale::setDefault(QLocale::c());
}

TEST(JpegFileName, ReplacesTheExtensionOfTheBareFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/x.nc", "/data/x.jpg"},
        {"/data/x.tar.nc", "/data/x.tar.jpg"},
        {"/data.old/x", "/data.old/x.jpg"},
        {"x.nc", "x.jpg"},
        {"x", "x.jpg"},
        {"/data/x.jpg", "/data/x.jpg"},
        {"/data/x.", "/data/x.jpg"},
    };
    // Only the extension of the name after the last slash is replaced: "/data.old/x" gets ".jpg"
    // appended, a trailing dot is not doubled, and a name already ending ".jpg" maps to itself.
    for (const auto& [input, output] : cases) EXPECT_EQ(JpegFileName(input), output) << input;
}

TEST(CentredScrollPosition, HalvesTheDifferenceTowardZero) {
    struct Case {
        int picture, box, position;
    };
    // The position is (picture - box) / 2 with truncation toward zero: 5424 - 900 = 4524 gives
    // 2262, and 3163 - 900 = 2263 gives 1131.
    const Case cases[] = {
        {5424, 900, 2262}, {900 + 2263, 900, 1131}, {900, 900, 0},
        {899, 900, 0},  // -1 / 2 drops toward zero, not down to -1
        {100, 900, -400},  // the scroll bar then holds it at 0
    };
    for (const Case& test : cases) {
        EXPECT_EQ(CentredScrollPosition(test.picture, test.box), test.position)
            << test.picture << " in " << test.box;
    }
}

TEST_F(FormTest, StartsWithTheFormDescriptionsLayoutAndTexts) {
    TForm1& form = Open();
    EXPECT_EQ(Window(form).windowTitle(), "Skyvane");
    EXPECT_EQ(Label(form.LabelStatus).text(), "Drop a GOES-16 .NetCDF file to read");
    // In the 527 x 336 window the box at (8, 8) sized 511 x 297 leaves 8 pixels on the left, right
    // and top, and 31 below it for the status label at y 312.
    EXPECT_EQ(Window(form).size(), QSize(527, 336));
    EXPECT_EQ(Window(form).font().family(), "Tahoma");
    EXPECT_EQ(Window(form).font().pixelSize(), 11);
    EXPECT_EQ(Box(form.ScrollBox1).geometry(), QRect(8, 8, 511, 297));
    EXPECT_EQ(Label(form.LabelStatus).pos(), QPoint(16, 312));
    EXPECT_EQ(Box(form.ScrollBox1).widget(), &View(form.Image1));
    // 225 x 97 is the picture's size before any file is loaded; the failure tests expect it back
    // when nothing could be read.
    EXPECT_EQ(View(form.Image1).geometry(), QRect(0, 0, 225, 97));
    EXPECT_TRUE(form.Image1->AutoSize());
    EXPECT_TRUE(Box(form.ScrollBox1).horizontalScrollBar()->hasTracking());
    EXPECT_TRUE(Box(form.ScrollBox1).verticalScrollBar()->hasTracking());
    EXPECT_EQ(Timer(form.TimerStartup).interval(), 50);
    EXPECT_EQ(form.DropFileTarget->Target(), form.ScrollBox1);
    EXPECT_EQ(form.DropFileTarget->DragTypes, TDragTypes{dtCopy});
    EXPECT_TRUE(form.DropFileTarget->OptimizedMove);
    // findChild looks each component up by object name, so every one must carry its name.
    for (const char* name : {"ScrollBox1", "Image1", "LabelStatus", "TimerStartup", "DropFileTarget"})
        EXPECT_NE(Window(form).findChild<QObject*>(name), nullptr) << name;

    // The anchors: the box keeps its four margins, the label its left and bottom distances.
    Window(form).resize(800, 500);
    // 800 - 16 = 784 and 500 - 39 = 461 keep the same margins, and the label stays 24 pixels above
    // the bottom: 500 - 24 = 476.
    EXPECT_EQ(Box(form.ScrollBox1).geometry(), QRect(8, 8, 784, 461));
    EXPECT_EQ(Label(form.LabelStatus).pos(), QPoint(16, 476));
    Window(form).resize(300, 200);
    // At 300 x 200 the same sums give 284 x 161 and a label at 200 - 24 = 176.
    EXPECT_EQ(Box(form.ScrollBox1).geometry(), QRect(8, 8, 284, 161));
    EXPECT_EQ(Label(form.LabelStatus).pos(), QPoint(16, 176));
}

TEST_F(FormTest, WithoutArgumentsTheTimerTicksOnceAndWaitsForADrop) {
    MessageBoxWatcher boxes;
    TForm1& form = Make();
    // Checked before the window is shown: waiting for it to appear may outlast the first tick.
    EXPECT_TRUE(Timer(form.TimerStartup).isActive());
    Show();
    EXPECT_TRUE(WaitUntil([&] { return !Timer(form.TimerStartup).isActive(); }));
    // 150 ms spans three 50 ms intervals, long enough for a second tick to show up if the timer
    // had restarted.
    RunEventsFor(150);
    EXPECT_EQ(Window(form).windowTitle(), "Skyvane");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FormTest, AGoodFileShowsItsSizeAndLongitudeMaximisedAndWritesTheJpeg) {
    // German formats the longitude with a comma, so the status check below also confirms the
    // locale is used.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string path = GoesFile(Band13Name, 40, 30);
    const std::string other = GoesFile("second.nc", 8, 8);
    MessageBoxWatcher boxes;
    TForm1& form = Open({path, other});

    // The JPEG's appearance marks the end of the conversion, so the checks that follow see its
    // final state.
    ASSERT_TRUE(WaitUntil([&] { return FileExists(folder_.File("OR_ABI-L1b-RadF-M3C13_G16_s20170590337505_test.jpg")); }));
    EXPECT_EQ(Window(form).windowTitle(), QString::fromStdString("Skyvane - " + path));
    EXPECT_EQ(Label(form.LabelStatus).text(), "Width: 40   height: 30   at " + Degrees("-137,00"));
    EXPECT_EQ(View(form.Image1).size(), QSize(40, 30));
    EXPECT_TRUE(Window(form).isMaximized());
    // A maximised window's frame fills the screen's available area.
    EXPECT_EQ(Window(form).frameGeometry(), Window(form).screen()->availableGeometry());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
    RunEventsFor(150);
    // The second argument would have produced second.jpg; the extra wait gives it time to appear
    // if it were converted.
    EXPECT_FALSE(FileExists(folder_.File("second.jpg"))) << "only the first argument is converted";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FormTest, AMissingFileShowsItsPathAndZeroSizes) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string path = folder_.File("missing.nc");
    MessageBoxWatcher boxes;
    TForm1& form = Open();
    Drop({path});
    EXPECT_EQ(Window(form).windowTitle(), QString::fromStdString("Skyvane - " + path));
    // A file that cannot be opened still sets the caption and maximises the window, with zero
    // sizes and a longitude of 0,00.
    EXPECT_EQ(Label(form.LabelStatus).text(), "Width: 0   height: 0   at " + Degrees("0,00"));
    EXPECT_TRUE(Window(form).isMaximized());
    EXPECT_FALSE(FileExists(folder_.File("missing.jpg")));
    // The message box arrives after the drop returns, hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
    EXPECT_EQ(boxes.Boxes()[0].text, "Error writing JPEG to file");
}

TEST_F(FormTest, CentresThePictureWithTheOuterSizesOfTheMaximisedBox) {
    const std::string large = folder_.File("large.nc");
    fixture::PlainFile(1500, 1100, "Rad").Write(large);
    const std::string small = folder_.File("small.nc");
    fixture::PlainFile(30, 20, "Rad").Write(small);
    TForm1& form = Open();
    QScrollBar* vertical = Box(form.ScrollBox1).verticalScrollBar();
    QScrollBar* horizontal = Box(form.ScrollBox1).horizontalScrollBar();

    Drop({large});
    ASSERT_EQ(View(form.Image1).size(), QSize(1500, 1100));
    const QSize box = Box(form.ScrollBox1).size();
    // The box keeps the 16 x 39 margins from the layout test inside the maximised window.
    EXPECT_EQ(box, Window(form).size() - QSize(16, 39)) << "the box has its maximised size";
    EXPECT_GT(Window(form).width(), 527);
    // The outer size, frame and scroll bars included, not the viewport's.
    EXPECT_LT(Box(form.ScrollBox1).viewport()->height(), box.height());
    // Integer division matches CentredScrollPosition's truncation.
    EXPECT_EQ(vertical->value(), (1100 - box.height()) / 2);
    EXPECT_EQ(horizontal->value(), (1500 - box.width()) / 2);
    EXPECT_TRUE(FileExists(folder_.File("large.jpg")));

    Drop({small});
    EXPECT_EQ(View(form.Image1).size(), QSize(30, 20));
    // Here (20 - height) / 2 is negative, and the scroll bar clamps it to 0.
    EXPECT_EQ(vertical->value(), 0);
    EXPECT_EQ(horizontal->value(), 0);
}

TEST_F(FormTest, OnlyADropOfOneFileOntoTheScrollBoxConverts) {
    const std::string first = GoesFile("first.nc", 6, 4);
    const std::string second = GoesFile("second.nc", 6, 4);
    MessageBoxWatcher boxes;
    TForm1& form = Open();
    const auto data = FileDragData({first});

    // The label lies outside the drop target, so the drag is not even entered.
    EXPECT_FALSE(DragAndDrop(&Window(form), Label(form.LabelStatus).geometry().center(), *data, Qt::CopyAction).entered);
    // (3, 3) lies in the window margin above and left of the box at (8, 8).
    EXPECT_FALSE(DragAndDrop(&Window(form), QPoint(3, 3), *data, Qt::CopyAction).entered) << "window margin";
    EXPECT_FALSE(DragAndDrop(&Window(form), Box(form.ScrollBox1).geometry().center(), *data, Qt::MoveAction).entered);
    const DropOutcome two = Drop({first, second});
    // The drop target accepts a drop of two files, but the window neither converts nor reports
    // anything.
    EXPECT_TRUE(two.dropped) << "taken, but ignored by the window";
    EXPECT_EQ(Window(form).windowTitle(), "Skyvane");
    EXPECT_FALSE(FileExists(folder_.File("first.jpg")));
    EXPECT_FALSE(FileExists(folder_.File("second.jpg")));
    RunEventsFor(50);
    EXPECT_TRUE(boxes.Boxes().empty()) << "a drop of several files shows nothing";

    const DropOutcome one = Drop({second});
    EXPECT_TRUE(one.dropped);
    EXPECT_EQ(one.action, Qt::CopyAction);
    EXPECT_EQ(Window(form).windowTitle(), QString::fromStdString("Skyvane - " + second));
    EXPECT_TRUE(FileExists(folder_.File("second.jpg")));
    EXPECT_FALSE(FileExists(folder_.File("first.jpg")));
}

TEST_F(FormTest, AFailedDropShowsItsErrorInTheDialogAndTheNextDropWorks) {
    struct Case {
        const char* name;
        std::function<std::string()> makeFile;
        QString message;
        // Files that could not be read keep the initial 225 x 97; in the folder case reading
        // succeeds and only the write fails, so the picture is 12 x 9.
        QSize picture;  // what the window shows once the conversion has failed
    };
    const Case cases[] = {
        {"not NetCDF",
         [&] {
             const std::string path = folder_.File("notes.nc");
             WriteFileBytes(path, "not a NetCDF file\n");
             return path;
         },
         "Error writing JPEG to file", QSize(225, 97)},
        {"truncated",
         [&] {
             const std::string path = GoesFile("truncated.nc", 40, 30);
             const std::string bytes = ReadFileBytes(path);
             WriteFileBytes(path, bytes.substr(0, bytes.size() / 2));
             return path;
         },
         "Error writing JPEG to file", QSize(225, 97)},
        {"folder takes no JPEG",
         [&] {
             // The JPEG's name is taken by a folder, which no write replaces, whoever runs the test.
             const std::string path = GoesFile("blocked.nc", 12, 9);
             // With a folder at the JPEG's name, only the write step can fail.
             EXPECT_EQ(::mkdir(folder_.File("blocked.jpg").c_str(), 0755), 0);
             return path;
         },
         "Error writing JPEG to file", QSize(12, 9)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = test.makeFile();
        MessageBoxWatcher boxes;
        TForm1& form = Open();

        const DropOutcome failed = Drop({path});
        // A failed conversion leaves the drop unaccepted.
        EXPECT_FALSE(failed.dropped) << "the drop source learns of the failure";
        EXPECT_EQ(Window(form).windowTitle(), QString::fromStdString("Skyvane - " + path));
        EXPECT_EQ(View(form.Image1).size(), test.picture);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.Boxes()[0].title, "Skyvane");
        EXPECT_EQ(boxes.Boxes()[0].text, test.message);

        const std::string good = GoesFile("good.nc", 5, 5);
        EXPECT_TRUE(Drop({good}).dropped);
        EXPECT_TRUE(FileExists(folder_.File("good.jpg")));
        // good.jpg is removed so the next case's check has to find a fresh file.
        std::remove(folder_.File("good.jpg").c_str());
        RunEventsFor(50);
        // The count stays at the one box from the failure.
        EXPECT_EQ(boxes.Boxes().size(), 1u) << "the good drop shows nothing";
    }
}

TEST_F(FormTest, AFailureFromTheCommandLineShowsTheDialogOnceAndTheWindowStaysUsable) {
    struct Case {
        const char* name;
        std::function<std::string()> makeFile;
        QString message;
    };
    const Case cases[] = {
        {"not NetCDF",
         [&] {
             const std::string path = folder_.File("notes.nc");
             WriteFileBytes(path, "not a NetCDF file\n");
             return path;
         },
         "Error writing JPEG to file"},
        {"missing", [&] { return folder_.File("missing.nc"); }, "Error writing JPEG to file"},
        {"unreadable samples",
         [&] {
             // The image is 10 x 8, but Rad holds one column only: the samples cannot be read.
             fixture::NcFile file = fixture::GoesFile(10, 8);
             // Giving Rad the dimensions y and band, with 8 samples, leaves one column for a 10 x
             // 8 image.
             file.Variable("Rad").dimensions = {"y", "band"};
             file.Variable("Rad").samples.resize(8);
             const std::string path = folder_.File(Band13Name);
             file.Write(path);
             return path;
         },
         "Error reading image data"},
        // The NetCDF libraries crash on these inside the open: the window goes on as for a file the
        // library cannot open.
        {"band 7 with byte 1899 flipped",
         [&] {
             const std::string path = folder_.File(Band13Name);
             damaged::WriteFlippedRealFile(path, 1899);
             return path;
         },
         "Error writing JPEG to file"},
        {"classic header declaring 2.4 billion variables",
         [&] {
             const std::string path = folder_.File("variables.nc");
             // 2400000000 is above the largest signed 32-bit int, 2147483647.
             damaged::WriteClassicWithVariables(path, 2400000000u);
             return path;
         },
         "Error writing JPEG to file"},
        {"a 50000 x 50000 Rad of which no chunk was written",
         [&] {
             fixture::NcFile file = fixture::GoesFile(5, 3);
             for (auto& [name, length] : file.dimensions)
                 if (name == "y" || name == "x") length = 50000;
             file.Variable("Rad").samples.clear();
             file.Variable("DQF").samples.clear();
             const std::string path = folder_.File("unwritten.nc");
             file.Write(path);
             return path;
         },
         "Error reading image data"},
        {"picture too large to hold",
         [&] {
             // 2^31 - 1 squared samples: far more than any memory, and more than 32 bits can count.
             fixture::NcFile file = fixture::GoesFile(1, 1);
             file.RemoveVariable("DQF");
             // Rad lies on band alone, with one sample, while y and x below are each set to
             // 2147483647.
             file.Variable("Rad").dimensions = {"band"};
             file.Variable("Rad").samples = {7};
             for (auto& [name, length] : file.dimensions)
                 if (name == "y" || name == "x") length = 2147483647;
             const std::string path = folder_.File("huge.nc");
             file.Write(path);
             return path;
         },
         "Out of memory"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = test.makeFile();
        MessageBoxWatcher boxes;
        TForm1& form = Open({path});
        ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
        // Once the first box is seen, 200 ms more lets a second tick add another box if it ran.
        RunEventsFor(200);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << "the timer ticks once only";
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.Boxes()[0].title, "Skyvane");
        EXPECT_EQ(boxes.Boxes()[0].text, test.message);
        EXPECT_FALSE(Timer(form.TimerStartup).isActive());
        EXPECT_EQ(Window(form).windowTitle(), QString::fromStdString("Skyvane - " + path));
        // JpegFileName gives the path the program would have written; nothing may exist there
        // after a failure.
        EXPECT_FALSE(FileExists(JpegFileName(path)));

        const std::string good = GoesFile("afterwards.nc", 4, 3);
        // After the failure, a later drop still converts: the failure leaves no state that blocks
        // the next file.
        EXPECT_TRUE(Drop({good}).dropped);
        EXPECT_TRUE(FileExists(folder_.File("afterwards.jpg")));
        std::remove(folder_.File("afterwards.jpg").c_str());
    }
}

// A JPEG the user has write-protected is not replaced, whoever runs the program: the picture shows,
// the write fails with the usual message and the old file stays as it was.
TEST_F(FormTest, AWriteProtectedJpegIsLeftAsItWas) {
    const std::string path = GoesFile(Band13Name, 12, 9);
    const std::string jpeg = JpegFileName(path);
    WriteFileBytes(jpeg, "the user's own picture");
    // 0444 leaves the file readable but not writable by anyone.
    ASSERT_EQ(::chmod(jpeg.c_str(), 0444), 0);
    MessageBoxWatcher boxes;
    TForm1& form = Open({path});
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
    EXPECT_EQ(boxes.Boxes()[0].text, "Error writing JPEG to file");
    EXPECT_EQ(View(form.Image1).size(), QSize(12, 9)) << "the picture was shown";
    EXPECT_EQ(ReadFileBytes(jpeg), "the user's own picture");
    // Only the source and the protected JPEG remain, so the failed write leaves no other file in
    // the folder.
    EXPECT_EQ(FileNamesIn(folder_.Path()), (std::set<std::string>{Band13Name, "OR_ABI-L1b-RadF-M3C13_G16_s20170590337505_test.jpg"}));
}

TEST_F(FormTest, ANetCdfFileNamedJpgIsNeverOverwritten) {
    // JpegFileName maps a ".jpg" name to itself, so a written JPEG would replace the source; the
    // test expects a write error instead.
    const std::string path = GoesFile("OR_ABI-L1b-RadF-M3C13_disguised.jpg", 12, 9);
    const std::string before = ReadFileBytes(path);
    MessageBoxWatcher boxes;
    TForm1& form = Open({path});
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
    EXPECT_EQ(boxes.Boxes()[0].text, "Error writing JPEG to file");
    EXPECT_EQ(View(form.Image1).size(), QSize(12, 9)) << "the picture was shown";
    EXPECT_EQ(ReadFileBytes(path), before);

    // A drop of the same file fails the same way and leaves its bytes unchanged.
    EXPECT_FALSE(Drop({path}).dropped);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(FormTest, PathsReachTheFilesByteForByte) {
    // 0xFF is not valid UTF-8: a path that went through text decoding would lose it.
    const std::string path = GoesFile("odd \xFF name.nc", 6, 5);
    TForm1& form = Open();
    EXPECT_TRUE(Drop({path}).dropped);
    EXPECT_EQ(View(form.Image1).size(), QSize(6, 5));
    // The JPEG's name keeps the 0xFF byte from the source name.
    EXPECT_TRUE(FileExists(folder_.File("odd \xFF name.jpg")));
}

TEST_F(FormTest, AFileWhoseSamplesCannotBeReadShowsNoPictureNotThePreviousOne) {
    const std::string good = GoesFile(Band13Name, 40, 30);
    // 10 x 8, but Rad holds one column only: the samples cannot be read.
    fixture::NcFile broken = fixture::GoesFile(10, 8);
    broken.Variable("Rad").dimensions = {"y", "band"};
    broken.Variable("Rad").samples.resize(8);
    const std::string unreadable = folder_.File("OR_ABI-L1b-RadF-M3C13_G16_unreadable.nc");
    broken.Write(unreadable);
    MessageBoxWatcher boxes;
    TForm1& form = Open();
    // Counts distinct pixel values: a real picture gives many, a uniform area gives one.
    const auto colours = [](const QImage& image) {
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
        return seen.size();
    };

    ASSERT_TRUE(Drop({good}).dropped);
    EXPECT_GT(colours(View(form.Image1).grab().toImage()), 10u) << "the good picture is shown";

    EXPECT_FALSE(Drop({unreadable}).dropped);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
    EXPECT_EQ(boxes.Boxes()[0].text, "Error reading image data");
    EXPECT_EQ(Window(form).windowTitle(), QString::fromStdString("Skyvane - " + unreadable));
    // A single colour means the view was cleared, not left showing the last good picture.
    EXPECT_EQ(colours(View(form.Image1).grab().toImage()), 1u) << "nothing of the previous picture shows";
    EXPECT_TRUE(form.Image1->LastPaintedArea().IsEmpty());
}

TEST_F(FormTest, RestoringAfterAConversionGivesBackTheWindowItHadBefore) {
    TForm1& form = Open();
    const QSize before = Window(form).size();
    ASSERT_TRUE(Drop({GoesFile("a.nc", 40, 30)}).dropped);
    ASSERT_TRUE(Window(form).isMaximized());
    // The second conversion happens while the window is already maximised, yet it must not take
    // that size as the one to restore.
    ASSERT_TRUE(Drop({GoesFile("b.nc", 40, 30)}).dropped) << "a second conversion keeps the first size";
    Window(form).showNormal();
    EXPECT_TRUE(WaitUntil([&] { return !Window(form).isMaximized() && Window(form).size() == before; }))
        << Window(form).size();
    // After restoring, the box is back at its layout-test geometry.
    EXPECT_EQ(Box(form.ScrollBox1).geometry(), QRect(8, 8, 511, 297));
}

TEST_F(FormTest, TheZoomShowsAtTheCaptionsEndAndEveryConversionStartsAtOneToOne) {
    // The stretch shows the pattern as greys; the second file, of the same size, is black.
    const std::string first = folder_.File("first.nc");
    // The fixture's own samples make a pattern that the stretch shows as greys.
    fixture::PlainFile(1600, 1200, "Rad").Write(first);
    const std::string second = folder_.File("second.nc");
    fixture::NcFile black = fixture::PlainFile(1600, 1200, "Rad");
    // Every Rad sample becomes 0; the size stays 1600 x 1200, so only the content differs.
    black.Variable("Rad").samples.assign(black.Variable("Rad").samples.size(), 0);
    black.Write(second);
    TForm1& form = Open();
    auto press = [&](int key) {
        // Ctrl with the key, sent to the scroll box, which is where the zoom keys are read.
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(&Box(form.ScrollBox1), &event);
    };
    auto brightest = [&] {
        // Only the top-left 200 x 200 area is grabbed, to keep the pixel scan short.
        const QImage shot = View(form.Image1).grab(QRect(0, 0, 200, 200)).toImage();
        int level = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) level = std::max(level, qGray(shot.pixel(x, y)));
        return level;
    };

    Drop({first});
    const QString caption = QString::fromStdString("Skyvane - " + first);
    ASSERT_EQ(Window(form).windowTitle(), caption);
    press(Qt::Key_Minus);
    // One Ctrl+Minus from 1:1 halves the zoom, and the caption gains " - 1:2".
    EXPECT_EQ(Window(form).windowTitle(), caption + " - 1:2");
    press(Qt::Key_0);
    EXPECT_TRUE(Window(form).windowTitle().startsWith(caption + " - 1:")) << Window(form).windowTitle().toStdString();
    // 1600 x 1200 does not fit into the maximised box at half size, so fitting goes below 0.5.
    EXPECT_LT(form.Image1->Zoom(), 0.5) << "the maximised box holds less than half the picture";
    press(Qt::Key_Plus);
    press(Qt::Key_Plus);
    // At 1:1 no ratio is shown at all.
    EXPECT_EQ(Window(form).windowTitle(), caption) << "1:1 shows the caption alone";
    press(Qt::Key_Plus);
    EXPECT_EQ(Window(form).windowTitle(), caption + " - 2:1");
    // Ctrl+1 returns straight to 1:1 from any zoom.
    press(Qt::Key_1);
    EXPECT_EQ(Window(form).windowTitle(), caption);

    press(Qt::Key_Minus);
    form.Image1->Repaint();
    // Painting at 1:2 makes halved copies, and the non-zero grey shows they carry the pattern.
    EXPECT_GT(form.Image1->HalvedCopies(), 0);
    EXPECT_GT(brightest(), 0);

    Drop({second});
    EXPECT_EQ(Window(form).windowTitle(), QString::fromStdString("Skyvane - " + second));
    // Each conversion starts at zoom 1 with no halved copies, centred as in the centring test.
    EXPECT_EQ(form.Image1->Zoom(), 1.0);
    EXPECT_EQ(View(form.Image1).size(), QSize(1600, 1200));
    EXPECT_EQ(form.Image1->HalvedCopies(), 0) << "none are made during a conversion";
    const QSize box = Box(form.ScrollBox1).size();
    EXPECT_EQ(Box(form.ScrollBox1).verticalScrollBar()->value(), (1200 - box.height()) / 2);
    EXPECT_EQ(Box(form.ScrollBox1).horizontalScrollBar()->value(), (1600 - box.width()) / 2);
    EXPECT_TRUE(FileExists(folder_.File("second.jpg")));

    // The halved copies are made afresh from the new picture.
    press(Qt::Key_Minus);
    EXPECT_EQ(Window(form).windowTitle(), QString::fromStdString("Skyvane - " + second + " - 1:2"));
    form.Image1->Repaint();
    // A brightest level of 0 shows the new halved copy comes from the black picture, not the
    // earlier grey one.
    EXPECT_EQ(brightest(), 0);
}
