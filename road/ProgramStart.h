#pragma once

// What each program that converts does first, before any library call: it marks itself running
// for the installer, learns its children's fate whatever the launcher set up, and keeps the NetCDF
// library from reading the user's settings and credentials.
void StartProgram();

#include <string>
#include <vector>

// The window's one option: a leading "--threads N" with N a thread count (ThreadCount.h) sets the
// conversion's threads and is taken off the arguments. Anything else, "--threads" without a count
// among it, is left as it is: the first argument stays the file, byte for byte.
void TakeThreadsOption(std::vector<std::string>& arguments);
