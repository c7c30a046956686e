#include "system/Console.h"

#include "system/FileSystem.h"

// Every terminal the program meets here erases a line's end on "\033[K".
bool TerminalTakesEscapes(std::FILE* stream) { return IsTerminal(stream); }

void WriteText(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }
