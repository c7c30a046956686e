#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

// Small blocks come from the heap, large ones from a mapping of their own: both must arrive
// zeroed, writable to the last byte and be released by their own kind of release.
TEST(AllocateZeroed, SmallAndLargeBlocksArriveZeroedAndWritable) {
    for (std::size_t count : {std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20,
                              std::size_t{21696} * 1000 + 7}) {
        SCOPED_TRACE(count);
        TZeroedMemory<int16_t> memory = AllocateZeroed<int16_t>(count);
        ASSERT_NE(memory, nullptr);
        for (std::size_t at = 0; at < count; at += 997) EXPECT_EQ(memory.get()[at], 0) << at;
        EXPECT_EQ(memory.get()[count - 1], 0);
        memory.get()[0] = -1;
        memory.get()[count - 1] = -1;
        EXPECT_EQ(memory.get()[count - 1], -1);
    }
}

TEST(AllocateZeroed, ImpossibleSizesGiveNullInsteadOfWrappingRound) {
    EXPECT_EQ(AllocateZeroed<int16_t>(std::numeric_limits<std::size_t>::max() / 2 + 1), nullptr);
    EXPECT_EQ(AllocateZeroed<uint8_t>(std::numeric_limits<std::size_t>::max() - 4096), nullptr);
}
