/*
 * Sets up a histogram: bin storage is taken with non-throwing new, so a failed allocation becomes
 * EOutOfMemory, then bins are zeroed and the cuts set to 0.5 and 99.5.
 */
#include "bitmap/rvxHistogram.h"

#include <algorithm>
#include <new>

#include "platform/Errors.h"

TrvxHistogram::TrvxHistogram(int32_t count) : FBinCount(count) {
    if (count > 0) {
        FBins.reset(new (std::nothrow) uint32_t[static_cast<size_t>(count)]);
        if (!FBins) throw EOutOfMemory();
    }
    Clear();
    FLowPercent = 0.5f;
    FHighPercent = 99.5f;
}

TrvxHistogram::~TrvxHistogram() = default;

void TrvxHistogram::Clear() {
    if (FBins) std::fill(FBins.get(), FBins.get() + FBinCount, 0u);
    FHighValue = 0;
    FLowValue = 0;
    FReady = false;
}
