#include <string>
#include <utility>
#include <vector>

#include "app/SkyvaneForm.h"
#include "system/Environment.h"
#include "ui/Widgets.h"
#include "road/ProgramStart.h"

// The picture-format registration of the bitmap unit has run by now, during static
// initialisation.
int main(int argc, char* argv[]) {
    // The program takes one option, a leading --threads N; otherwise the first argument is the file,
    // byte for byte, even where it looks like one of the toolkit's own options, so the arguments are
    // kept before it reads them.
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    TakeThreadsOption(arguments);
    StartProgram();
    TApplication application(argc, argv);
    TForm1 form(std::move(arguments));
    Form1 = &form;
    form.Show();
    return application.Run();
}
