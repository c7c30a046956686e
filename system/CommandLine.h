#pragma once

#include <string>
#include <vector>

// A program's arguments as Windows programs take them: the system hands them over as one line,
// and the program itself splits it and expands the wildcards '*' and '?' (Windows shells expand
// none): those outside quotes, and those in the last part of a path inside them, since Windows
// users quote whole paths and no Windows file name holds either. On POSIX the shell has done both.

struct TCommandLineArgument {
    std::string Text;
    bool Pattern = false;  // a '*' or '?' outside quotes, or in the last part of the path
};

// Splits the arguments that follow the program's name in `line` (UTF-8) by the C runtime's rules:
// blanks separate, quotes group and are removed, 2n backslashes before a quote give n and the
// quote its meaning, 2n + 1 give n and a plain quote, other backslashes are kept, and "" inside
// quotes is one plain quote.
std::vector<TCommandLineArgument> SplitCommandLine(const std::string& line);

// Each pattern replaced by the names it matches in its folder, in order of their names ignoring
// case, each after the folder as the pattern spelled it; a pattern that matches nothing, and any
// argument that starts with '-', stays as given. On POSIX the texts as they are.
std::vector<std::string> ExpandArguments(const std::vector<TCommandLineArgument>& arguments);

// The program's arguments after its name, not yet expanded: argv on POSIX (no patterns: the shell
// expanded them); on Windows its wide command line split as above.
std::vector<TCommandLineArgument> ProgramCommandLine(int argc, char** argv);
