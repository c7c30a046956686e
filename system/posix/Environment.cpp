/*
 * POSIX environment helpers: setenv overwrites existing values, and argv is returned without its
 * first element.
 */
#include "system/Environment.h"

#include <cstdlib>

const char* const NullDevicePath = "/dev/null";

void SetEnvironmentValue(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
