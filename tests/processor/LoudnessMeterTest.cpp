/*
 * Tests LoudnessMeter. prepare sets a window of sampleRate / 200 samples, rounded down, and a ring
 * of 600 window sums. process reads blocks without changing them, and getLoudness gives the
 * reading in dB, -200 when there is nothing to measure. The tests check channel weighting,
 * independence from block boundaries, when the reading moves and the response of the weighting
 * stages at 48 kHz.
 */
#include "LoudnessMeter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Enough for the 599 counted windows at 48 kHz plus the weighting stages' settling.
constexpr int fullRingAt48k = 600 * 240 + 4800;

// Feeds the whole signal in 512-sample blocks and returns the reading after the last one.
float loudnessOf (const juce::AudioBuffer<float>& signal, double sampleRate)
{
    LoudnessMeter meter;
    meter.prepare (signal.getNumChannels(), 512, sampleRate);
    TestSignals::inBlocks (signal, 512, [&] (juce::AudioBuffer<float>& block, int) { meter.process (block); });
    return meter.getLoudness();
}

// The chosen channel carries a full-scale sine and every other channel is silent.
juce::AudioBuffer<float> sineOnOneChannel (int numChannels, int channel, double frequency)
{
    juce::AudioBuffer<float> signal (numChannels, fullRingAt48k);
    signal.clear();
    const auto sine = TestSignals::sine (1, fullRingAt48k, frequency, 48000.0);
    signal.copyFrom (channel, 0, sine, 0, 0, fullRingAt48k);
    return signal;
}

struct WeightingCase
{
    double frequency;
    float gainDb;
};

class LoudnessWeighting : public ::testing::TestWithParam<WeightingCase>
{
};
} // namespace

TEST (LoudnessMeter, WindowLengthsAndRingSize)
{
    // 44100 / 200 is 220.5, which rounds down to 220.
    for (auto [rate, length] : { std::pair { 44100.0, 220 }, std::pair { 48000.0, 240 }, std::pair { 96000.0, 480 } })
    {
        LoudnessMeter meter;
        meter.prepare (2, 512, rate);
        EXPECT_EQ (meter.windowLength, length);
        EXPECT_EQ (meter.numWindows, 600);
        EXPECT_EQ (meter.windowSums.getNumSamples(), 600);
    }
}

TEST (LoudnessMeter, ReadsTheFloorUnpreparedFreshAndOnSilence)
{
    LoudnessMeter meter;
    EXPECT_EQ (meter.getLoudness(), -200.0f);
    // An unprepared meter ignores even a full-scale block.
    meter.process (TestSignals::constant (2, 512, 1.0f));
    EXPECT_EQ (meter.getLoudness(), -200.0f);

    meter.prepare (2, 512, 44100.0);
    EXPECT_EQ (meter.getLoudness(), -200.0f);
    meter.process (TestSignals::constant (2, 44100, 0.0f));
    EXPECT_EQ (meter.getLoudness(), -200.0f);
}

TEST (LoudnessMeter, FullScaleSineOnBothAndOnOneChannel)
{
    EXPECT_NEAR (loudnessOf (TestSignals::sine (2, fullRingAt48k, 997.0, 48000.0), 48000.0), 0.03f, 0.02f);
    // With only one channel of the two carrying the sine, the reading is about 3 dB lower (-2.98
    // against 0.03).
    EXPECT_NEAR (loudnessOf (sineOnOneChannel (2, 0, 997.0), 48000.0), -2.98f, 0.02f);
}

TEST (LoudnessMeter, SurroundChannelsWeighMore)
{
    const float onFront = loudnessOf (sineOnOneChannel (6, 0, 997.0), 48000.0);
    const float onSurround = loudnessOf (sineOnOneChannel (6, 4, 997.0), 48000.0);
    // 10·log10 1.4 is about 1.46 dB, so channel 4 of six counts 1.4 times as much as channel 0.
    EXPECT_NEAR (onSurround - onFront, 10.0f * std::log10 (1.4f), 1.0e-3f);
}

TEST (LoudnessMeter, CallersBufferIsLeftUnchanged)
{
    LoudnessMeter meter;
    meter.prepare (2, 256, 44100.0);
    // A 50 Hz sine is well inside the range the weighting changes, so any filtering in place would
    // show.
    auto block = TestSignals::sine (2, 256, 50.0, 44100.0);
    const auto original = block;
    meter.process (block);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (block.getSample (ch, i), original.getSample (ch, i));
}

TEST (LoudnessMeter, ReadingBarelyDependsOnBlockBoundaries)
{
    const auto signal = TestSignals::sine (2, 100000, 440.0, 44100.0, 0.3f);
    const float reference = loudnessOf (signal, 44100.0);

    // Blocks of 1, of 221 (one more than a window) and of 3000, each followed by an empty block,
    // must match the 512-sample reading within 1e-4 dB.
    for (int blockSize : { 1, 100, 221, 3000 })
    {
        LoudnessMeter meter;
        meter.prepare (2, 3000, 44100.0);
        TestSignals::inBlocks (signal, blockSize, [&] (juce::AudioBuffer<float>& block, int) {
            meter.process (block);
            meter.process (juce::AudioBuffer<float> (2, 0));
        });
        EXPECT_NEAR (meter.getLoudness(), reference, 1.0e-4f) << blockSize;
    }
}

// Blocks shorter than a window: the reading moves exactly when a window
// completes, and a rising signal moves it on every completed window.
TEST (LoudnessMeter, ReadingMovesWithEachCompletedWindowAtSmallBlocks)
{
    constexpr int windowLength = 220;
    auto signal = TestSignals::sine (2, 20000, 440.0, 44100.0, 0.3f);

    // The amplitude grows by 1e-4 per sample, so by the end it is nearly three times the start.
    for (int i = 0; i < signal.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample (ch, i, signal.getSample (ch, i) * (1.0f + static_cast<float> (i) * 1.0e-4f));

    LoudnessMeter meter;
    meter.prepare (2, 64, 44100.0);
    int samplesBefore = 0;

    TestSignals::inBlocks (signal, 64, [&] (juce::AudioBuffer<float>& block, int) {
        const float before = meter.getLoudness();
        meter.process (block);
        const int samplesAfter = samplesBefore + block.getNumSamples();
        // With 64-sample blocks, going from 192 to 256 samples crosses 220, so that block
        // completes a window and the reading must change.
        const bool completed = samplesAfter / windowLength != samplesBefore / windowLength;
        EXPECT_EQ (meter.getLoudness() != before, completed) << samplesAfter;
        samplesBefore = samplesAfter;
    });
}

// The gain of the two weighting stages, read as the loudness of a full-scale
// sine on one channel (mean square 0.5) plus the meter's offset.
TEST_P (LoudnessWeighting, MatchesTheDesignedResponseAt48k)
{
    const float reading = loudnessOf (sineOnOneChannel (1, 0, GetParam().frequency), 48000.0);
    // Adding 3.0103 dB, which is -10·log10 0.5, and 0.621 dB removes the sine's mean square and
    // the meter's offset, leaving only the weighting gain.
    EXPECT_NEAR (reading + 0.621f + 3.0103f, GetParam().gainDb, 0.03f);
}

// The designed gain falls to -10 dB at 20 Hz, is near flat at 500 Hz and rises to about 4 dB at 10
// kHz.
INSTANTIATE_TEST_SUITE_P (Frequencies, LoudnessWeighting,
                          ::testing::Values (WeightingCase { 20.0, -10.0f }, WeightingCase { 60.0, -3.01f },
                                             WeightingCase { 100.0, -1.34f }, WeightingCase { 500.0, -0.01f },
                                             WeightingCase { 997.0, 0.65f }, WeightingCase { 1500.0, 1.99f },
                                             WeightingCase { 3000.0, 3.77f }, WeightingCase { 10000.0, 4.00f }));
