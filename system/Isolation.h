#pragma once

#include <functional>
#include <string>

// A piece of work run in a child process of its own, so that nothing it does (a crash inside a
// library, memory it never gives back, a read that never ends) can end, burden or stop the caller.
// The child hands back the bytes the work made; the child dies with the caller.

struct TApartEnd {
    enum class TWay {
        Answered,  // the work finished and its bytes came back
        TimedOut,  // it ran past the deadline and was killed
        Stopped,   // a stop signal came meanwhile, and the child was killed
        Crashed,   // the child died of a fault, named in `fault`
        NoAnswer,  // the child ended without handing back its bytes
    };
    TWay way = TWay::NoAnswer;
    std::string fault;
};

// Runs `work` apart and waits for it at most `seconds`. False when no child can be made here, and
// the caller then has to decide whether to do the work itself.
bool RunApart(const std::function<std::string()>& work, double seconds, std::string& answer, TApartEnd& end);

// Work a child can be asked for by name, with a request and an answer of plain bytes. Where a
// running process cannot be copied (Windows), the child is this program started anew, which finds
// the work by its name: every program that runs such work serves it first thing in main.
using TApartWork = std::string (*)(const std::string& request);
struct TApartWorkName {
    const char* name;
    TApartWork work;
};

// Runs `work` (known to the child as `name`) on `request` apart, as RunApart does.
bool RunApartByName(const TApartWorkName& work, const std::string& request, double seconds, std::string& answer,
                    TApartEnd& end);

// At the start of main: when this process was started as such a child, it does the work asked of
// it among `works`, sends the answer and ends here; otherwise it returns at once.
void ServeApartWork(int argc, char** argv, const TApartWorkName* works, int count);

// A SIGTERM or SIGINT (on Windows also a console's Ctrl+C or Ctrl+Break) stops the caller's work
// rather than the program at once; StopSignal() then gives the signal, 0 before any.
void CatchStopSignals();
int StopSignal();
// A signal's name, as "SIGTERM".
std::string SignalName(int signal);
