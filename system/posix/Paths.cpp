/*
 * Only '/' separates paths here, and no path is too long.
 */
#include "system/Paths.h"

bool IsPathSeparator(char character) { return character == '/'; }
const char PathSeparator = '/';

bool TooLongForLibraries(const std::string&) { return false; }
