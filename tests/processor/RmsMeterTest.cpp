/*
 * Tests the RMS meter through its fields as well as its reading: prepare sets a window of the
 * sample rate over two hundred, truncated, and a ring of 200 windows per channel, process adds
 * squared samples into those windows, and getLevel gives decibels from the completed windows with
 * -200 as the floor. The cases check the floor before prepare, after it and on silence, the level
 * of a sine, the rise while the ring fills, that block boundaries change nothing down to the last
 * bit, that the kept reading equals a full sum after every block, and that a new channel count
 * resets every channel.
 */
#include "MeterWindows.h"
#include "RmsMeter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A rate and the window length expected for it; 88200 / 200 = 441.
struct WindowCase
{
    double sampleRate;
    int windowLength;
};

class MeterWindowLength : public ::testing::TestWithParam<WindowCase>
{
};
} // namespace

TEST_P (MeterWindowLength, IsTheTruncatedRateOverTwoHundred)
{
    RmsMeter meter;
    meter.prepare (2, GetParam().sampleRate);
    EXPECT_EQ (meter.windowLength, GetParam().windowLength);
    EXPECT_EQ (meter.numWindows, 200);
}

// 44100 / 200 = 220.5 expects 220, so the length is truncated rather than rounded; 44100.9 shows a
// fractional rate lands on the same length.
INSTANTIATE_TEST_SUITE_P (Rates, MeterWindowLength,
                          ::testing::Values (WindowCase { 44100.0, 220 }, WindowCase { 48000.0, 240 },
                                             WindowCase { 88200.0, 441 }, WindowCase { 96000.0, 480 },
                                             WindowCase { 44100.9, 220 }));

// A process call before prepare must leave the reading at the floor, as must a second of silence
// afterwards.
TEST (RmsMeter, ReadsTheFloorUnpreparedFreshAndOnSilence)
{
    RmsMeter meter;
    EXPECT_EQ (meter.getLevel (0), -200.0f);

    meter.process (TestSignals::constant (1, 1000, 1.0f));
    EXPECT_EQ (meter.getLevel (0), -200.0f);

    meter.prepare (1, 48000.0);
    EXPECT_EQ (meter.getLevel (0), -200.0f);

    meter.process (TestSignals::constant (1, 48000, 0.0f));
    EXPECT_EQ (meter.getLevel (0), -200.0f);
}

TEST (RmsMeter, FullScaleSineReadsMinusThreeDecibels)
{
    RmsMeter meter;
    meter.prepare (1, 48000.0);
    meter.process (TestSignals::sine (1, 60000, 997.0, 48000.0));
    // A sine's RMS is its amplitude over √2, 20 log10 (0.7071) ≈ -3.01 dB; 60000 samples exceed
    // the 48000 of 200 windows of 240, so the ring is full.
    EXPECT_NEAR (meter.getLevel (0), -3.01f, 0.01f);
}

// A steady level reads 10 log10 (k / 199) below its final reading after k
// completed windows: the window being filled never counts.
TEST (RmsMeter, RisesWindowByWindowWhileTheRingFills)
{
    RmsMeter meter;
    meter.prepare (1, 48000.0);
    // 20 log10 (0.5) ≈ -6.02 dB, the reading once every counted window holds the constant.
    const float finalLevel = 20.0f * std::log10 (0.5f);

    for (int k : { 1, 2, 10, 100, 199 })
    {
        // Preparing again for each k starts the ring empty.
        meter.prepare (1, 48000.0);
        // k·240 + 239 samples complete k windows and leave the next one sample short, so exactly k
        // windows count; at k = 199 the offset is zero.
        meter.process (TestSignals::constant (1, k * 240 + 239, 0.5f));
        EXPECT_NEAR (meter.getLevel (0), finalLevel + 10.0f * std::log10 (static_cast<float> (k) / 199.0f), 1.0e-3f) << k;
    }
}

TEST (RmsMeter, ReadingDoesNotDependOnBlockBoundaries)
{
    const auto signal = TestSignals::sine (2, 50000, 123.0, 44100.0, 0.7f);

    RmsMeter whole;
    whole.prepare (2, 44100.0);
    whole.process (signal);

    for (int blockSize : { 1, 7, 219, 220, 221, 4096 })
    {
        RmsMeter pieces;
        pieces.prepare (2, 44100.0);
        TestSignals::inBlocks (signal, blockSize, [&] (juce::AudioBuffer<float>& block, int) {
            pieces.process (block);
            // An empty block after each piece must change nothing.
            pieces.process (juce::AudioBuffer<float> (2, 0));
        });

        for (int ch = 0; ch < 2; ++ch)
        {
            // Exact equality: the sums must come out bitwise identical however the signal is
            // split.
            EXPECT_EQ (pieces.getLevel (ch), whole.getLevel (ch)) << blockSize;

            for (int w = 0; w < whole.numWindows; ++w)
                ASSERT_EQ (pieces.windowSums.getSample (ch, w), whole.windowSums.getSample (ch, w))
                    << blockSize << " window " << w;
        }
    }
}

// The reading is kept between blocks and updated from a running sum; after
// every block it must equal a full sum of the completed windows, also after
// blocks that complete no window or go round the whole ring at once.
class RmsMeterReadingAfterEveryBlock : public ::testing::TestWithParam<std::vector<int>>
{
};

TEST_P (RmsMeterReadingAfterEveryBlock, EqualsAFullSumOfTheCompletedWindows)
{
    const auto signal = TestSignals::musicLike (2, 100000, 44100.0);
    const auto& pattern = GetParam();
    RmsMeter meter;
    meter.prepare (2, 44100.0);

    for (int start = 0, k = 0; start < signal.getNumSamples(); ++k)
    {
        const int length = juce::jmin (pattern[static_cast<size_t> (k) % pattern.size()], signal.getNumSamples() - start);
        // A buffer that refers into the signal's own channels at start, without copying; the
        // constructor takes non-const pointers, hence the cast.
        meter.process (juce::AudioBuffer<float> (const_cast<float* const*> (signal.getArrayOfReadPointers()), 2, start, length));
        start += length;

        for (int ch = 0; ch < 2; ++ch)
        {
            const float sum = MeterWindows::completedSum (meter.windowSums, meter.windowIndices, ch, meter.numWindows);
            // Divides by numWindows − 1 windows of samples, as the window being filled is left
            // out.
            const float meanSquare = sum / static_cast<float> ((meter.numWindows - 1) * meter.windowLength);
            // The 1e-21 floor keeps log10 finite; 10 log10 (1e-21) = -210, which the outer max
            // lifts to -200.
            ASSERT_EQ (meter.getLevel (ch), juce::jmax (-200.0f, 10.0f * std::log10 (juce::jmax (meanSquare, 1.0e-21f))))
                << "block " << k << " channel " << ch;
        }
    }
}

// 220 is one window at 44100 Hz; 44000 is 200 windows of 220, the whole ring in one block; 1 and 3
// complete no window.
INSTANTIATE_TEST_SUITE_P (BlockPatterns, RmsMeterReadingAfterEveryBlock,
                          ::testing::Values (std::vector<int> { 64 }, std::vector<int> { 512 }, std::vector<int> { 220 },
                                             std::vector<int> { 1, 333, 17, 700 }, std::vector<int> { 1000, 44000, 3 }));

TEST (RmsMeter, PrepareWithAnotherChannelCountStartsAllChannelsFromSilence)
{
    RmsMeter meter;
    meter.prepare (1, 44100.0);
    meter.process (TestSignals::constant (1, 44100, 1.0f));
    ASSERT_GT (meter.getLevel (0), -1.0f);

    // Going from one channel to two must resize every per-channel field and clear what the first
    // channel held.
    meter.prepare (2, 44100.0);
    ASSERT_EQ (meter.windowSampleCounts.size(), 2u);
    ASSERT_EQ (meter.windowIndices.size(), 2u);
    EXPECT_EQ (meter.windowSums.getNumChannels(), 2);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (meter.getLevel (ch), -200.0f);
        EXPECT_EQ (meter.windowSampleCounts[static_cast<size_t> (ch)], 0);
        EXPECT_EQ (meter.windowIndices[static_cast<size_t> (ch)], 0);
    }
}
