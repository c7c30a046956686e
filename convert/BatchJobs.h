#pragma once

#include <cstdint>

#include "convert/BatchOutputs.h"
#include "convert/BatchReport.h"
#include "convert/ConvertOptions.h"

// How a batch is shared out over the processors: how many files at once, and how many threads
// each file's conversion takes.
struct TBatchShare {
    int Jobs = 1;
    int ThreadsPerJob = 1;
};

// For `files` files on `threads` threads: `jobsAsked` files at once (0: one per thread), never more
// than there are files, and the threads divided among them, 1 each at least.
TBatchShare ShareBatch(int files, int threads, int jobsAsked);

// The memory a file of `pixels` pixels may take while it converts: its samples, and what the
// picture and the encoder hold beside them.
uint64_t ConversionMemory(uint64_t pixels);

// Converts every input of `options`, up to `jobs` at once, each in its own child, and reports each
// outcome to `report` in the order of the inputs, from this thread. Files start in that order; a
// file starts only when the memory `budget` holds its need beside the needs of those running (or
// when none runs), and only once every earlier file with the same output name has ended, so that
// `outputs` refuses a second JPEG exactly as a batch of one file at a time does. A stop signal
// starts no more files and stops those running: the first of them is reported as stopped, and
// those behind it, which leave nothing, as files never begun.
void ConvertBatch(const TConvertOptions& options, int jobs, uint64_t budget, TBatchReport& report,
                  TBatchOutputs& outputs);
