/*
 * Splits a Windows command line into arguments, skipping the program's name, and marks which
 * arguments are patterns to expand. One index walks the line once: quotes toggle grouping,
 * backslash runs are resolved against a following quote, and a final check marks wildcards in the
 * last path part.
 */
#include "system/CommandLine.h"

namespace {

// Only space and tab separate; any other character, even a newline, stays inside an argument.
bool Blank(char character) { return character == ' ' || character == '\t'; }

}  // namespace

std::vector<TCommandLineArgument> SplitCommandLine(const std::string& line) {
    std::vector<TCommandLineArgument> arguments;
    std::string::size_type at = 0;
    // The program's name ends at the first blank, or at its closing quote; backslashes are plain.
    if (at < line.size() && line[at] == '"') {
        const std::string::size_type close = line.find('"', at + 1);
        // An unclosed quote makes the whole rest of the line the program's name, so no arguments
        // follow.
        at = close == std::string::npos ? line.size() : close + 1;
    }
    while (at < line.size() && !Blank(line[at])) ++at;

    while (true) {
        while (at < line.size() && Blank(line[at])) ++at;
        if (at >= line.size()) break;
        TCommandLineArgument argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !Blank(line[at]))) {
            const char character = line[at];
            if (character == '\\') {
                std::string::size_type backslashes = 0;
                while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
                // Example: three backslashes then a quote give one backslash and a plain quote;
                // four give two backslashes, and the quote is left for the next pass to toggle
                // quoting.
                if (at < line.size() && line[at] == '"') {
                    argument.Text.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument.Text += '"';
                        ++at;
                    }
                } else {
                    argument.Text.append(backslashes, '\\');
                }
                continue;
            }
            if (character == '"') {
                // Inside quotes, "" gives one plain quote and keeps the quoting on.
                if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    argument.Text += '"';
                    at += 2;
                } else {
                    quoted = !quoted;
                    ++at;
                }
                continue;
            }
            // A quoted '*' is not marked here; only the check below can mark it.
            if ((character == '*' || character == '?') && !quoted) argument.Pattern = true;
            argument.Text += character;
            ++at;
        }
        // Windows users quote whole paths, and no file name can hold '*' or '?': one in the last
        // part of the path is a pattern, quoted or not.
        const std::string::size_type separator = argument.Text.find_last_of("\\/");
        // Example: quoted "a*b\c.txt" stays plain, since its '*' lies outside the last part, while
        // unquoted it was already marked above.
        if (argument.Text.find_first_of("*?", separator == std::string::npos ? 0 : separator + 1) != std::string::npos)
            argument.Pattern = true;
        arguments.push_back(std::move(argument));
    }
    return arguments;
}
