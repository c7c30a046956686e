#include <string>
#include <utility>
#include <vector>

#include <QApplication>

#include "app/SkyvaneForm.h"

// The picture-format registration of the bitmap unit has run by now, during static
// initialisation.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // QApplication has taken out its own options; the rest are ours, kept byte for byte.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    TForm1 form(std::move(arguments));
    Form1 = &form;
    form.show();
    return application.exec();
}
