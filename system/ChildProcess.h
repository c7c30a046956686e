#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/PinnedFile.h"

// A helper program of ours run as a child process that sees one file of ours and nothing else,
// under a deadline, and what became of it.

struct TChildEnd {
    enum class TWay {
        Exited,      // it ended by itself, with `code`
        Crashed,     // it died of a fault
        LimitHit,    // the system ended it for its memory or its time
        TimedOut,    // it ran past the deadline and was killed
        NotStarted,  // no child could be made
        Lost,        // someone else collected its fate
    };
    TWay way = TWay::NotStarted;
    int code = 0;
};

// Runs `program` with `arguments`, each `FileArgument` among them replaced by the name under
// which the child opens `file`. The child's standard streams lead nowhere (the libraries print
// their own errors), every signal is at its default; it is killed once `seconds` have passed.
extern const char* const FileArgument;
TChildEnd RunWithFile(const std::string& program, std::vector<std::string> arguments, const TPinnedFile& file,
                      int seconds);

// The program called `name` in the folder of the running program (with the system's suffix for
// programs), or empty when that folder cannot be told.
std::string ProgramBeside(const std::string& name);
// Whether `program` is there to be run.
bool MayRun(const std::string& program);

// What a program that runs children does first. A launcher that ignores SIGCHLD hands that on, and
// the system then reaps every child itself, so no child's fate could be learnt: the signal goes
// back to its default.
void KeepChildrenReapable();

// In a child: keeps this very process within `memoryBytes` beyond what it has mapped now and within
// `seconds` of CPU time, and keeps a crash from leaving a core file behind or a dialog open.
bool LimitThisProcess(uint64_t memoryBytes, uint64_t seconds);
