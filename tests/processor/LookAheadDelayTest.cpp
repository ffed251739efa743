/*
 * Checks LookAheadDelay, which delays one channel's block in place by the whole number of samples
 * passed with each call. The first test compares the output with the numbered input shifted by the
 * expected delay for several block lengths. The second checks that both reset and prepare start
 * the line again from silence.
 */
#include "LookAheadDelay.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int capacity = 1000;
constexpr int preparedBlock = 64;

// expectedDelay is the delay after limiting: capacity + 5 gives the capacity of 1000, and -3 gives
// 0.
struct DelayCase
{
    int delay;
    int blockSize;
    int expectedDelay;
};

class LookAheadDelayBlocks : public ::testing::TestWithParam<DelayCase>
{
};

// Input sample i is i + 1 on channel 0 and -(i + 1) on channel 1, so every
// output sample names the input it came from.
float inputSample (int channel, int i)
{
    return channel == 0 ? static_cast<float> (i + 1) : -static_cast<float> (i + 1);
}
} // namespace

// Whatever the block division, each channel comes out as its own input
// delayed by the whole number of samples, behind silence.
TEST_P (LookAheadDelayBlocks, DelaysEachChannelByWholeSamples)
{
    const auto [delay, blockSize, expectedDelay] = GetParam();
    LookAheadDelay lookAhead (capacity);
    lookAhead.prepare (2, preparedBlock);
    // 3000 samples, three times the capacity.
    const int total = 3 * capacity;

    for (int start = 0; start < total; start += blockSize)
    {
        // The last block can be shorter: with blocks of 7, 3000 is 428 blocks of 7 and a final one
        // of 4.
        const int length = std::min (blockSize, total - start);

        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<float> block (static_cast<size_t> (length));

            for (int i = 0; i < length; ++i)
                block[static_cast<size_t> (i)] = inputSample (ch, start + i);

            // Each channel goes through its own call, in its own buffer.
            lookAhead.process (ch, block.data(), length, delay);

            for (int i = 0; i < length; ++i)
            {
                // A negative source means the delay has not yet been filled: with a delay of 441,
                // sample 100 has source -341 and must be 0.
                const int source = start + i - expectedDelay;
                const float expected = source < 0 ? 0.0f : inputSample (ch, source);
                ASSERT_EQ (block[static_cast<size_t> (i)], expected) << "channel " << ch << " sample " << start + i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (DelaysAndBlocks, LookAheadDelayBlocks,
                          ::testing::Values (DelayCase { 0, 64, 0 }, DelayCase { 1, 1, 1 }, DelayCase { 441, 64, 441 },
                                             DelayCase { 441, 7, 441 }, DelayCase { 37, 200, 37 },
                                             DelayCase { capacity, 64, capacity },
                                             DelayCase { capacity + 5, 64, capacity }, DelayCase { -3, 64, 0 }));

TEST (LookAheadDelay, PrepareAndResetStartFromSilence)
{
    LookAheadDelay lookAhead (capacity);
    lookAhead.prepare (1, preparedBlock);
    // A block of ones with a delay of 10 leaves ones held in the line.
    std::vector<float> block (preparedBlock, 1.0f);
    lookAhead.process (0, block.data(), preparedBlock, 10);

    for (int round = 0; round < 2; ++round)
    {
        // Round 0 clears the line with reset and round 1 with prepare; either way the first 10
        // outputs must be silent and sample 10 must be the first new 1.
        if (round == 0)
            lookAhead.reset();
        else
            lookAhead.prepare (1, preparedBlock);

        std::fill (block.begin(), block.end(), 1.0f);
        lookAhead.process (0, block.data(), preparedBlock, 10);

        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (block[static_cast<size_t> (i)], 0.0f) << round << " " << i;

        EXPECT_EQ (block[10], 1.0f) << round;
    }
}
