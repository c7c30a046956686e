#pragma once

// The program's run on the system: its message loop, and the user's locale.

#include <string>

// Runs the message loop until the program's window closes; returns the exit status it was given.
int RunMessageLoop();

// The user's decimal separator, in UTF-8.
std::string LocaleDecimalSeparator();
