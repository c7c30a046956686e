#pragma once

#include <cstdio>

// Readies the terminal `stream` shows on for a line redrawn in place: where it can take escape
// sequences it is told to (a Windows console's virtual-terminal processing), and the answer says
// whether it takes them. A stream that is no terminal takes none.
bool TerminalTakesEscapes(std::FILE* stream);

#include <string>

// Writes `text` (UTF-8) to `stream`. Shown on a Windows console it goes as the console's own
// UTF-16 characters, so that every name reads as Explorer and `dir` show it whatever the console's
// code page; everywhere else (files, pipes, POSIX terminals) as its UTF-8 bytes unchanged.
void WriteText(std::FILE* stream, const std::string& text);

// The same, formatted as printf formats.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 2, 3)))
#endif
void PrintText(std::FILE* stream, const char* format, ...);
