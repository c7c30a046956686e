#pragma once

#include <cstdio>

// Readies the terminal `stream` shows on for a line redrawn in place: where it can take escape
// sequences it is told to (a Windows console's virtual-terminal processing), and the answer says
// whether it takes them. A stream that is no terminal takes none.
bool TerminalTakesEscapes(std::FILE* stream);
