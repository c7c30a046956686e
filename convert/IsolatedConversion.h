#pragma once

#include <functional>
#include <string>

#include "convert/ConvertOptions.h"
#include "convert/FileConversion.h"

// ConvertFile in a forked child of its own, so that nothing one file does (a crash inside a
// library, memory it never gives back) can end or burden the rest of the batch. The child sends its
// outcome back through a pipe; a child that dies instead gives an outcome that says so.
TConversionOutcome ConvertFileIsolated(const std::string& input, const TConvertOptions& options);

// Runs `conversion` of `input` in a forked child and returns its outcome as the child made it.
TConversionOutcome RunIsolated(const std::string& input, const std::function<TConversionOutcome()>& conversion);
