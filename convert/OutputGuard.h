#pragma once

#include <string>
#include <vector>

#include "convert/BatchOutputs.h"
#include "convert/ConvertOptions.h"

// What stands between a writer and the files it was given: an output is never one of the inputs,
// whatever name leads to it (the same file of the same volume), and an animation never replaces a
// file that is not an animation.

// The input among `inputs` that `output` is, by identity; empty when it is none of them.
std::string InputThatIs(const std::string& output, const std::vector<std::string>& inputs);

// Why --animate may not write its output: it is one of the inputs, or a file that holds something
// else than an MP4 (a NetCDF file taken for the output when its name was forgotten); empty when it
// may.
std::string WhyNotAnimationOutput(const TConvertOptions& options);

// Why a product's batch may not write `output`: a file this batch already wrote, or one of the
// inputs; empty when it may.
std::string WhyNotProductOutput(const TBatchOutputs& outputs, const std::string& output,
                                const std::vector<std::string>& inputs);
