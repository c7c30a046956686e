// The window's colour views: T shows the open file's scan in true colour, with the three bands'
// reflectance factors under the pointer, and returns; E cycles an infrared band's enhancements and
// comes back to its grey picture.

#include "app/SkyvaneForm.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "tests/support/NetCDFFixture.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrueColourScene.h"

namespace {

// Sends the key to the scroll box's widget directly, so the test needs no window focus for the key
// to reach the form.
void Press(TForm1& form, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&Box(form.ScrollBox1), &event);
}

// Repaints first so that the grab shows the view as it is after the last key, then grabs only the
// picture's top-left width by height pixels.
QImage Shot(TForm1& form, int width, int height) {
    form.Image1->Repaint();
    return View(form.Image1).grab(QRect(0, 0, width, height)).toImage();
}

// The JPEG written beside the file serves as the sign that opening has finished; the form is
// returned even if the wait times out, since EXPECT lets the test go on.
std::unique_ptr<TForm1> OpenShown(const std::string& path, const std::string& jpeg) {
    auto form = std::make_unique<TForm1>(std::vector<std::string>{path});
    form->Show();
    EXPECT_TRUE(WaitUntil([&] { return FileExists(jpeg); }));
    return form;
}

}  // namespace

TEST(ColourViews, TrueColourKeyShowsTheScanWithItsReflectancesAndReturns) {
    using namespace truecolour;
    TempDir folder;
    const std::vector<std::string> paths = WriteScene(folder);
    std::string jpeg = paths[0];
    // Swaps the last three characters, the ".nc", for ".jpg", so "scene.nc" becomes "scene.jpg".
    jpeg.replace(jpeg.size() - 3, 3, ".jpg");
    auto form = OpenShown(paths[0], jpeg);
    // Kept to check that a second T brings back exactly this picture.
    const QImage grey = Shot(*form, Columns, Rows);

    Press(*form, Qt::Key_T);
    EXPECT_NE(Window(*form).windowTitle().toStdString().find("true colour of G16 F 2019-03-20 14:00:00.0 UTC"),
              std::string::npos);
    const QImage colour = Shot(*form, Columns, Rows);
    const SceneFiles files(paths);
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column) {
            SCOPED_TRACE(std::to_string(column) + ", " + std::to_string(row));
            const Expected expected = Work(files, false, column, row);
            const QRgb shown = colour.pixel(column, row);
            // A tolerance of one level per channel allows for rounding between the window and the
            // worked values.
            EXPECT_NEAR(qRed(shown), expected.red, 1);
            EXPECT_NEAR(qGreen(shown), expected.green, 1);
            EXPECT_NEAR(qBlue(shown), expected.blue, 1);
        }

    // Under the pointer: the reflectance factors, band 2 the mean of its four pixels.
    const int column = Columns / 2, row = Rows / 2;
    // The half-pixel offsets put the pointer inside picture pixel (column, row) at 1:1 rather than
    // on its edge.
    QMouseEvent move(QEvent::MouseMove, QPointF(column + 0.5, row + 0.5), QPointF(column + 0.5, row + 0.5), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&View(form->Image1), &move);
    auto reflectance = [](const worked::File& file, int count) {
        // A count becomes radiance through the file's scale_factor and add_offset, then a
        // reflectance factor through its kappa0.
        return (count * file.FloatAttribute("Rad", "scale_factor") + file.FloatAttribute("Rad", "add_offset")) *
               file.Scalar("kappa0");
    };
    double red = 0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) red += reflectance(files.red, files.red.Count(2 * column + dx, 2 * row + dy)) / 4;
    char expected[160];
    std::snprintf(expected, sizeof expected, "column %d, row %d, reflectance blue %.4f, red %.4f, veggie %.4f", column,
                  row, reflectance(files.blue, files.blue.Count(column, row)), red,
                  reflectance(files.veggie, files.veggie.Count(column, row)));
    // The whole readout is the label's text, or its hint where the window is too narrow for it.
    const QLabel& readout = Label(form->LabelReadout);
    // A non-empty tooltip means the label shows a shortened text, so the tooltip holds the whole
    // readout.
    const std::string said = (readout.toolTip().isEmpty() ? readout.text() : readout.toolTip()).toStdString();
    // Only the start is compared, so any text after the three reflectances does not fail the test.
    EXPECT_EQ(said.substr(0, std::string(expected).size()), expected) << said;

    Press(*form, Qt::Key_T);
    EXPECT_EQ(Shot(*form, Columns, Rows), grey);
    EXPECT_EQ(Window(*form).windowTitle().toStdString(), "Skyvane - " + paths[0]);
}

TEST(ColourViews, EnhancementKeyCyclesTheTablesAndComesBackToGrey) {
    TempDir folder;
    const std::string path = folder.File("OR_ABI-L1b-RadF-M3C13_G16_s20170590337505_test.nc");
    fixture::NcFile file = fixture::GoesFile(64, 64);
    // A ramp from 0 to 4095 across the 64 by 64 samples gives every enhancement a range of counts
    // to colour.
    for (int at = 0; at < 64 * 64; ++at) file.Variable("Rad").samples[at] = static_cast<int16_t>(at);
    file.Write(path);
    int id = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &id), NC_NOERR);
    // Variables can be defined only in define mode, which nc_redef enters and nc_enddef leaves;
    // values are written only after nc_enddef.
    ASSERT_EQ(nc_redef(id), NC_NOERR);
    const char* names[4] = {"planck_fk1", "planck_fk2", "planck_bc1", "planck_bc2"};
    const float values[4] = {10736.4f, 1389.86f, 0.13445f, 0.99955f};
    int variables[4];
    // Zero dimensions make each Planck coefficient a scalar variable.
    for (int at = 0; at < 4; ++at) ASSERT_EQ(nc_def_var(id, names[at], NC_FLOAT, 0, nullptr, &variables[at]), NC_NOERR);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    for (int at = 0; at < 4; ++at) ASSERT_EQ(nc_put_var_float(id, variables[at], &values[at]), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);

    auto form = OpenShown(path, folder.File("OR_ABI-L1b-RadF-M3C13_G16_s20170590337505_test.jpg"));
    const QImage grey = Shot(*form, 64, 64);
    // Counts a picture as coloured if any pixel's red differs from its green; blue is not checked.
    auto coloured = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qRed(image.pixel(x, y)) != qGreen(image.pixel(x, y))) return true;
        return false;
    };
    const std::string caption = "Skyvane - " + path;
    Press(*form, Qt::Key_E);
    EXPECT_EQ(Window(*form).windowTitle().toStdString(), caption + " - enhanced (bd)");
    const QImage bd = Shot(*form, 64, 64);
    // The bd table changes the picture yet keeps every pixel grey.
    EXPECT_NE(bd, grey);
    EXPECT_FALSE(coloured(bd));
    Press(*form, Qt::Key_E);
    EXPECT_EQ(Window(*form).windowTitle().toStdString(), caption + " - enhanced (clouds)");
    EXPECT_TRUE(coloured(Shot(*form, 64, 64)));
    // The third E ends the cycle: plain caption and the very first grey picture.
    Press(*form, Qt::Key_E);
    EXPECT_EQ(Window(*form).windowTitle().toStdString(), caption);
    EXPECT_EQ(Shot(*form, 64, 64), grey);
}
