#pragma once

// Hooks into the JPEG library for tests and benchmarks: they make it report another version,
// fail its set-up, take a chosen road for grey pictures written as YCbCr, and tell what it was
// called with. Program code never uses them.

#include <string>

#include "ijl/IJL.h"

struct IjlTestingCalls {
    int init = 0;
    int write = 0;
    int free = 0;
};

// What the last ijlWrite received.
struct IjlTestingWrite {
    JPEG_CORE_PROPERTIES record{};  // a copy: its pointers are not to be followed
    bool commentSet = false;        // jprops.jpeg_comment was not null
    std::string file;
};

// How a one-channel grey picture becomes a three-component YCbCr file. Both give the same bytes.
enum class IjlGreyPath {
    Fastest,        // what the library uses on its own
    RawData,        // the grey rows as Y and constant chroma, through libjpeg's raw-data input
    RowConversion,  // each row widened to YCbCr triplets in a one-row buffer
};

// Back to the library's own behaviour, with the counts at zero.
void ijlTestingReset();
void ijlTestingSetVersion(int major, int minor);
void ijlTestingFailInit(bool fail);
void ijlTestingSetGreyPath(IjlGreyPath path);
// Makes libjpeg report a write error once `row` rows have been handed over: a disk that fills
// up halfway. A negative row turns it off.
void ijlTestingFailEncodingAt(int row);
IjlTestingCalls ijlTestingCalls();
IjlTestingWrite ijlTestingLastWrite();
