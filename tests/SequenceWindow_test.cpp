// The window's way through a folder: the open dialog, the steps to the next and previous file of a
// product at the user's view, on frames made from a real scan moving a few pixels a frame.

#include <cmath>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "app/SkyvaneForm.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/QtTestSupport.h"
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

}  // namespace
