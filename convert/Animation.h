#pragma once

#include <functional>

#include "convert/ConvertOptions.h"

// --animate: the inputs as the frames of one MP4, in the order of their scan start, one product
// and one size, visible bands under the frames' common stretch. The samples are read twice (once
// for the stretch, once for the frames) on the cores, with only a few frames in memory at once.
// Says what it does on standard error, a line per frame; gives the exit status: 0 written, 1 when
// a file is refused or anything fails (then no MP4 is left, not even part of one).
// `betweenPasses`, when given, is called once the first pass is done and before the second starts
// (a test's way to change the files there).
int WriteAnimation(const TConvertOptions& options, const std::function<void()>& betweenPasses = {});
