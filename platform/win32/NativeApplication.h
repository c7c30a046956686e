#pragma once

// The program's run on the system: its arguments, its message loop, and the user's locale.

#include <string>
#include <vector>

// The command line's arguments after the program's name, in UTF-8: from the wide command line, as
// the narrow one holds only what the code page can say.
std::vector<std::string> CommandLineArguments();

// Runs the message loop until the program's window closes; returns the exit status it was given.
int RunMessageLoop();

// The user's decimal separator, in UTF-8.
std::string LocaleDecimalSeparator();
