#include "system/Paths.h"

bool IsPathSeparator(char character) { return character == '/'; }
