#pragma once

#include <cstdint>
#include <memory>

// A histogram of 32-bit bins with the two percentages that cut its ends, 0.5 and 99.5.
// Each extended bitmap owns one of 256 bins.
class TrvxHistogram {
public:
    // Takes zeroed storage for `count` bins; a count of 0 or less takes none. EOutOfMemory when
    // the storage cannot be had.
    explicit TrvxHistogram(int32_t count);
    ~TrvxHistogram();
    TrvxHistogram(const TrvxHistogram&) = delete;
    TrvxHistogram& operator=(const TrvxHistogram&) = delete;

    // Zeroes the bins and both values and clears the ready flag; the percentages stay.
    void Clear();

    int32_t BinCount() const { return FBinCount; }
    // The bins, null when there are none.
    uint32_t* Bins() { return FBins.get(); }
    const uint32_t* Bins() const { return FBins.get(); }

    // The fields keep their declared order; the three reserved ones are never used.
private:
    uint32_t FReserved1 = 0;
    int32_t FBinCount = 0;

public:
    uint32_t FHighValue = 0;
    float FHighPercent = 0.0f;

private:
    uint32_t FReserved2 = 0;

public:
    uint32_t FLowValue = 0;
    float FLowPercent = 0.0f;

private:
    uint32_t FReserved3 = 0;

public:
    bool FReady = false;

private:
    std::unique_ptr<uint32_t[]> FBins;
};
