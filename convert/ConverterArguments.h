#pragma once

#include <string>
#include <vector>

#include "system/CommandLine.h"

// The converter's arguments from its command line: where folders are separated by '\' (Windows),
// "/?" asks for the help as "--help" does, and the wildcards are expanded (system/CommandLine.h).
std::vector<std::string> ConverterArguments(const std::vector<TCommandLineArgument>& arguments);
