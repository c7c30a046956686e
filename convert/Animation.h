#pragma once

#include "convert/ConvertOptions.h"

// --animate: the inputs as the frames of one MP4, in the order of their scan start, one product
// and one size, visible bands under the frames' common stretch. The samples are read twice (once
// for the stretch, once for the frames) on the cores, with only a few frames in memory at once.
// Says what it does on standard error, a line per frame; gives the exit status: 0 written, 1 when
// a file is refused or anything fails (then no MP4 is left, not even part of one).
int WriteAnimation(const TConvertOptions& options);
