#include "convert/ConverterArguments.h"

#include "system/Paths.h"

std::vector<std::string> ConverterArguments(const std::vector<TCommandLineArgument>& arguments) {
    std::vector<TCommandLineArgument> taken = arguments;
    // Before the expansion: "/?" would match one-letter names in the drive's root.
    if (PathSeparator == '\\')
        for (TCommandLineArgument& argument : taken)
            if (argument.Text == "/?") argument = {"--help", false};
    return ExpandArguments(taken);
}
