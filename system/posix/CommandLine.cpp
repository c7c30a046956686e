/*
 * Arguments pass through unchanged. ProgramCommandLine skips argv[0] and sets each flag false, and
 * ExpandArguments returns only their text.
 */
#include "system/CommandLine.h"

std::vector<std::string> ExpandArguments(const std::vector<TCommandLineArgument>& arguments) {
    std::vector<std::string> texts;
    for (const TCommandLineArgument& argument : arguments) texts.push_back(argument.Text);
    return texts;
}

std::vector<TCommandLineArgument> ProgramCommandLine(int argc, char** argv) {
    std::vector<TCommandLineArgument> arguments;
    for (int index = 1; index < argc; ++index) arguments.push_back({argv[index], false});
    return arguments;
}
