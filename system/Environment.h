#pragma once

#include <string>
#include <vector>

// Settings of this process's environment, which every child it starts inherits.
void SetEnvironmentValue(const std::string& name, const std::string& value);

// A path under which no file or folder can ever exist: the null device.
extern const char* const NullDevicePath;

// The arguments after the program's name, byte for byte as they were given: argv on POSIX; on
// Windows the wide command line in UTF-8, as the narrow argv holds only what the code page can say.
std::vector<std::string> ProgramArguments(int argc, char** argv);
