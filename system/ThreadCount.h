#pragma once

#include <string>

// How many threads one conversion spreads its work over. By default the processors this process
// may run on (its CPU affinity, so that taskset and job objects are honoured); SKYVANE_THREADS or
// SetThreadCount (the programs' --threads N) choose another number, which every child the process
// starts afterwards inherits.

// The processors this process may run on: at least 1.
int AvailableProcessors();

// The threads a conversion uses: at least 1.
int ThreadCount();

// Sets ThreadCount() for this process and the children it starts (through SKYVANE_THREADS). Called
// before any thread of a conversion runs.
void SetThreadCount(int count);

// The most threads anyone may ask for.
constexpr int MostThreads = 256;

// A thread count as given on a command line or in SKYVANE_THREADS: a whole number from 1 to
// MostThreads and nothing else. False, with `count` untouched, for anything else.
bool ReadThreadCount(const std::string& text, int& count);

// The environment variable that carries the count.
extern const char* const ThreadCountVariable;
