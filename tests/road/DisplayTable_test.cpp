/*
 * Tests BuildDisplayTable and FillDisplayBitmap. BuildDisplayTable turns a band's raw counts into
 * a 65536-entry table and returns a TDisplayWay: either a gamma stretch up to the brightest
 * counted sample, or, for an infrared band given a grey table, a copy of that table.
 * FillDisplayBitmap then maps each sample through the table into an 8-bit bitmap. Every table
 * starts filled with -7 so that each check of an expected 0 shows that the build wrote that entry.
 */
#include "road/DisplayTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/Errors.h"
#include "system/Memory.h"

namespace {

// An index into the display table and the entry the build must leave there.
struct Point {
    int index;
    int32_t entry;
};

// Tables are 256 KiB: the tests keep theirs on the heap.
std::unique_ptr<TDisplayTable> NewTable() {
    // An entry the build left unwritten would read -7, so the later checks for 0 above the maximum
    // fail on any gap.
    auto table = std::make_unique<TDisplayTable>();
    table->fill(-7);  // the build must not rely on a cleared table
    return table;
}

// Gives the 4096 entries different values so that a copied table can be told apart entry by entry.
// The byte wraps, so count 13 gives 13*37 + 1 = 482, stored as 226.
std::vector<uint8_t> GreyTable() {
    std::vector<uint8_t> grey(4096);
    for (int count = 0; count < 4096; ++count) grey[count] = uint8_t(count * 37 + count / 13);
    return grey;
}

// Passed to bands that stretch; these tests' expected entries never come from it.
const std::vector<uint8_t> kNoGrey(4096, 0);

}  // namespace

// Entries below the maximum follow floor(255 * (i / maximum)^(1/gamma)), and the maximum's own
// entry is 0. For band 1 with maximum 2, index 1 gives 255 * 0.5^(1/1.6) = 165.3, so 165. For band
// 0 with maximum 4, index 3 gives 191.
TEST(BuildDisplayTable, StretchesAgainstTheBrightestCountedSample) {
    struct Case {
        uint8_t band;
        uint16_t maximum;
        std::vector<Point> points;
    } cases[] = {
        {1, 4094, {{0, 0}, {1, 1}, {100, 25}, {2047, 165}, {4093, 254}, {4094, 0}}},
        {2, 4094, {{0, 0}, {1, 0}, {100, 14}, {2047, 149}, {4093, 254}, {4094, 0}}},
        {2, 1023, {{1, 1}, {100, 42}, {512, 149}, {1022, 254}, {1023, 0}, {1024, 0}}},
        {1, 2, {{1, 165}, {2, 0}, {3, 0}}},
        {1, 1, {{0, 0}, {1, 0}}},
        // Bands without a gamma of their own stretch linearly.
        {0, 4, {{1, 63}, {2, 127}, {3, 191}, {4, 0}}},
        {3, 4, {{1, 63}, {3, 191}}},
        {5, 4, {{2, 127}}},
        {16, 4, {{2, 127}}},
        {255, 4, {{3, 191}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << int(c.band) << " maximum " << c.maximum);
        // The maximum sits among saturated and fill counts, which never count.
        const std::vector<uint16_t> samples = {0, c.maximum, 4095, 65535, uint16_t(c.maximum / 2), 4096};
        auto table = NewTable();
        // The width of 3 and height of 2 cover all six samples, so 4095, 65535 and 4096 are all
        // searched but never taken as the maximum.
        const TDisplayWay way = BuildDisplayTable(c.band, samples.data(), 3, 2, kNoGrey.data(), *table);
        EXPECT_FALSE(way.Infrared);
        EXPECT_EQ(way.Maximum, c.maximum);
        // Only bands 1 and 2 have their own gamma; every other band index here, up to 255, gets
        // 1.0.
        EXPECT_EQ(way.Gamma, c.band == 1 ? 1.6f : c.band == 2 ? 1.3f : 1.0f);
        for (const Point& point : c.points) EXPECT_EQ((*table)[point.index], point.entry) << point.index;
        // Covers every index above the maximum, which catches any -7 left from NewTable.
        for (int index = c.maximum + 1; index < 65536; ++index)
            ASSERT_EQ((*table)[index], 0) << "entries beyond the maximum stay 0: " << index;
    }
}

// Every third sample becomes 4095 + its position, up to 9093, and all the others stay at 4095.
// That leaves sample 2500, set to 8, as the only counted value.
TEST(BuildDisplayTable, SaturatedSamplesNeverRaiseTheMaximum) {
    std::vector<uint16_t> samples(5000, 4095);
    for (size_t at = 0; at < samples.size(); at += 3) samples[at] = uint16_t(4095 + at);
    samples[2500] = 8;
    auto table = NewTable();
    BuildDisplayTable(0, samples.data(), 100, 50, kNoGrey.data(), *table);
    // 255 * 4 / 8 = 127.5, which is floored to 127.
    EXPECT_EQ((*table)[4], 127) << "the maximum is 8";
    EXPECT_EQ((*table)[8], 0);

    // With nothing below 4095 the maximum is 0 and the whole table is 0.
    std::vector<uint16_t> saturated = {4095, 0, 65535, 4200};
    // Reuses the table from the first build, which held 127 at index 4, so the all-zero check
    // shows that a new build overwrites earlier entries too.
    BuildDisplayTable(1, saturated.data(), 2, 2, kNoGrey.data(), *table);
    for (int index = 0; index < 65536; ++index) ASSERT_EQ((*table)[index], 0) << index;
}

TEST(BuildDisplayTable, FindsTheMaximumWhereverItLies) {
    // Pictures around the width of the search's blocks, the maximum at the first, a middle or the
    // last sample, among saturated, fill and negative counts that never count.
    struct Case {
        int width;
        int height;
        int at;
    } cases[] = {{1, 1, 0}, {31, 1, 30}, {32, 1, 31}, {33, 1, 32}, {33, 1, 0},
                 {7, 9, 62}, {65, 3, 100}, {65, 3, 194}, {64, 2, 64}, {97, 11, 1066}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", maximum at " << c.at);
        std::vector<uint16_t> samples(size_t(c.width) * c.height);
        for (size_t at = 0; at < samples.size(); ++at) {
            // Every value but the first is at least 4095, and at % 900 never exceeds 899, so the
            // single 1000 is the only candidate for the maximum. In the last case, 97 * 11 = 1067
            // samples put index 1066 on the very last one.
            const uint16_t others[] = {uint16_t(at % 900), 4095, 65535, 32768, 40000, 4096, 32767};
            samples[at] = others[at % 7];
        }
        samples[c.at] = 1000;
        auto table = NewTable();
        EXPECT_EQ(BuildDisplayTable(0, samples.data(), c.width, c.height, kNoGrey.data(), *table).Maximum, 1000);
    }
}

TEST(BuildDisplayTable, ReadsSignedSamplesAsRawCounts) {
    // -1 is 65535 and -4000 is 61536: neither counts, so the maximum is 10.
    const std::vector<int16_t> samples = {-1, 10, -4000, 5};
    auto table = NewTable();
    // 255 * 5 / 10 = 127.5 gives 127, and index 10 is the maximum, so its entry is 0.
    BuildDisplayTable(0, samples.data(), 4, 1, kNoGrey.data(), *table);
    EXPECT_EQ((*table)[5], 127);
    EXPECT_EQ((*table)[10], 0);
}

TEST(BuildDisplayTable, InfraredBandsCopyTheGreyTable) {
    const std::vector<uint8_t> grey = GreyTable();
    // All three bands report Infrared. The table holds the grey values at indices 0 to 4095,
    // whatever the samples are, and 0 above that.
    for (uint8_t band : {6, 10, 15}) {
        SCOPED_TRACE(int(band));
        const std::vector<uint16_t> samples = {3, 4094, 7};
        auto table = NewTable();
        EXPECT_TRUE(BuildDisplayTable(band, samples.data(), 3, 1, grey.data(), *table).Infrared);
        for (int count = 0; count < 4096; ++count) ASSERT_EQ((*table)[count], grey[count]) << count;
        for (int count = 4096; count < 65536; ++count) ASSERT_EQ((*table)[count], 0) << count;
    }
}

// No grey table could be built: the infrared band is stretched with gamma 1.0, like band index 0.
TEST(BuildDisplayTable, InfraredBandsWithoutAGreyTableAreStretched) {
    const std::vector<uint16_t> samples = {3, 4094, 7, 4095, 100};
    auto stretched = NewTable();
    // Built as band 0 with this sample set, for comparison; 4095 does not count, so its maximum is
    // 4094.
    const TDisplayWay reference = BuildDisplayTable(0, samples.data(), 5, 1, kNoGrey.data(), *stretched);
    for (uint8_t band : {6, 12, 15}) {
        SCOPED_TRACE(int(band));
        auto table = NewTable();
        const TDisplayWay way = BuildDisplayTable(band, samples.data(), 5, 1, nullptr, *table);
        EXPECT_FALSE(way.Infrared);
        EXPECT_EQ(way.Gamma, 1.0f);
        EXPECT_EQ(way.Maximum, 4094);
        EXPECT_EQ(way.Maximum, reference.Maximum);
        EXPECT_TRUE(*table == *stretched);
        // 100 * 255 / 4094 = 25500 / 4094 = 6.23, which gives 6.
        EXPECT_EQ((*table)[100], 100 * 255 / 4094);
    }
}

// The sample pointer is null, so passing depends on no sample being read. With no samples the
// maximum is 0 and every entry ends as 0, over a table reused across all three sizes.
TEST(BuildDisplayTable, EmptyPictureReadsNoSamples) {
    auto table = NewTable();
    const int sizes[][2] = {{0, 0}, {0, 5}, {5, 0}};
    for (const auto& size : sizes) {
        BuildDisplayTable(1, static_cast<const uint16_t*>(nullptr), size[0], size[1], kNoGrey.data(), *table);
        for (int index = 0; index < 65536; ++index) ASSERT_EQ((*table)[index], 0) << index;
    }
}

TEST(FillDisplayBitmap, WritesRowsTopDownAndLeavesThePadding) {
    auto table = NewTable();
    // Entries go above 255, so each bitmap byte must be the entry's low byte: index 1 gives 0x307,
    // which is written as 0x07.
    for (int index = 0; index < 65536; ++index) (*table)[index] = 0x300 + index * 7;  // low 8 bits land

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(5, 3);
    for (int row = 0; row < 3; ++row)
        for (int at = 0; at < bitmap.RowBytes(); ++at) bitmap.ScanLine(row)[at] = 0xAA;

    std::vector<uint16_t> samples(15);
    // Multiplying by 4099 spreads the 15 samples across the whole 16-bit range.
    for (size_t at = 0; at < samples.size(); ++at) samples[at] = uint16_t(at * 4099 % 65536);
    FillDisplayBitmap(samples.data(), 5, 3, *table, bitmap);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(bitmap.ScanLine(row)[column], uint8_t((*table)[samples[row * 5 + column]]))
                << row << "," << column;
        // Bytes past the width of 5 were preset to 0xAA and must keep that value.
        for (int pad = 5; pad < bitmap.RowBytes(); ++pad) EXPECT_EQ(bitmap.ScanLine(row)[pad], 0xAA);
    }

    const std::vector<int16_t> signedSamples = {-1, 0, 1, 2, 3};
    FillDisplayBitmap(signedSamples.data(), 5, 1, *table, bitmap);
    // The signed sample -1 reads as index 65535.
    EXPECT_EQ(bitmap.ScanLine(0)[0], uint8_t((*table)[65535]));
}

TEST(FillDisplayBitmap, EveryRowOfPicturesOfAnyHeight) {
    auto table = NewTable();
    for (int index = 0; index < 65536; ++index) (*table)[index] = index * 31 + 7;
    // The bitmap may be taller than the picture: its rows below the picture stay as they were.
    struct Case {
        int width;
        int height;
        int bitmapHeight;
    } cases[] = {{1, 1, 1}, {3, 2, 2}, {1, 7, 7}, {33, 5, 5}, {250, 101, 101}, {6, 3, 8}, {9, 1, 4},
                 {2100, 2501, 2501}};
    // Filling from samples that are given back as it goes must make the same rows; the last case
    // is several blocks of released rows on each thread.
    for (const Case& c : cases) for (const bool releasing : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.bitmapHeight << " rows"
                                        << (releasing ? ", releasing the samples" : ""));
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf8bit);
        bitmap.SetSize(c.width, c.bitmapHeight);
        for (int row = 0; row < c.bitmapHeight; ++row)
            for (int at = 0; at < bitmap.RowBytes(); ++at) bitmap.ScanLine(row)[at] = 0xAA;
        std::vector<uint16_t> samples(size_t(c.width) * c.height);
        // The product wraps in uint16, so at = 2 gives 81017 - 65536 = 15481.
        for (size_t at = 0; at < samples.size(); ++at) samples[at] = uint16_t(at * 40503 + 11);
        if (releasing) {
            // The expected bytes come from samples rather than given, so the check never reads the
            // buffer that the releasing fill was handed.
            TZeroedMemory<int16_t> given = AllocateZeroed<int16_t>(samples.size());
            ASSERT_NE(given, nullptr);
            std::memcpy(given.get(), samples.data(), samples.size() * sizeof samples[0]);
            FillDisplayBitmapReleasingSamples(given.get(), c.width, c.height, *table, bitmap);
        } else {
            FillDisplayBitmap(samples.data(), c.width, c.height, *table, bitmap);
        }
        for (int row = 0; row < c.bitmapHeight; ++row) {
            for (int column = 0; column < bitmap.RowBytes(); ++column) {
                // Outside covers both row padding and the bitmap rows below a shorter picture, all
                // preset to 0xAA.
                const bool inside = row < c.height && column < c.width;
                const uint8_t expected =
                    inside ? uint8_t((*table)[samples[size_t(row) * c.width + column]]) : uint8_t(0xAA);
                ASSERT_EQ(bitmap.ScanLine(row)[column], expected) << row << "," << column;
            }
        }
    }
}

TEST(FillDisplayBitmap, EmptyPictureWritesNothing) {
    auto table = NewTable();
    TBitmap empty;
    empty.SetPixelFormat(pf8bit);
    EXPECT_NO_THROW(FillDisplayBitmap(static_cast<const uint16_t*>(nullptr), 0, 0, *table, empty));

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(2, 2);
    bitmap.ScanLine(0)[0] = 9;
    // A width of 0 with a height of 2 must leave the bitmap untouched and never read the null
    // samples.
    FillDisplayBitmap(static_cast<const uint16_t*>(nullptr), 0, 2, *table, bitmap);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 9);
}

TEST(FillDisplayBitmap, RefusesABitmapThatDoesNotFit) {
    auto table = NewTable();
    const std::vector<uint16_t> samples(12, 1);
    TBitmap small;
    small.SetPixelFormat(pf8bit);
    small.SetSize(3, 3);
    // A bitmap too narrow for the picture is refused.
    EXPECT_THROW(FillDisplayBitmap(samples.data(), 4, 3, *table, small), EInvalidOperation);
    TBitmap colour;
    colour.SetPixelFormat(pf24bit);
    colour.SetSize(4, 3);
    // The width and height fit, but a 24-bit format is refused as well.
    EXPECT_THROW(FillDisplayBitmap(samples.data(), 4, 3, *table, colour), EInvalidOperation);
}
