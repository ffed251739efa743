/*
 * Tests LevelMatcher, which measures each channel's level in processInput and then, in
 * processOutput, applies and updates a gain in dB published per channel. The fixture stands in for
 * an engine by scaling the input between the two calls. The tests cover silent input, the
 * five-decibel limit, the ramp, what prepare keeps, empty blocks, more than two channels and
 * nudges that arrive from another thread while prepare runs.
 */
#include "LevelMatcher.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;

class LevelMatcherFixture : public ::testing::Test
{
protected:
    // Every fixture test starts from two channels, 512-sample blocks and 44.1 kHz.
    void SetUp() override { matcher.prepare (2, blockSize, sampleRate); }

    // One engine block: the input level is measured, the "processed" block
    // is scaled by outputScale, then the matching gain is applied and updated.
    void runBlock (const juce::AudioBuffer<float>& input, float outputScale)
    {
        matcher.processInput (input);
        auto output = input;
        output.applyGain (outputScale);
        matcher.processOutput (output, output.getNumSamples());
    }

    // The gain in dB, read from the atomic that processOutput updates.
    float gain (int ch) const { return matcher.gainDb[static_cast<size_t> (ch)].load(); }

    LevelMatcher matcher;
};
} // namespace

TEST_F (LevelMatcherFixture, SilentInputNeverMovesTheGainAwayFromZero)
{
    const auto silence = TestSignals::constant (2, blockSize, 0.0f);

    // 2000 blocks of 512 samples, about 23 seconds of silence.
    for (int block = 0; block < 2000; ++block)
    {
        runBlock (silence, 1.0f);
        ASSERT_EQ (gain (0), 0.0f);
    }

    // Away from 0 dB, a silent input lets the gain move only back towards it,
    // even when the output is loud.
    matcher.nudgeGain (0, -2.0f);

    for (int block = 0; block < 2000; ++block)
    {
        // In each block the gain may only rise from -2 dB, and it may never pass 0 dB.
        const float before = gain (0);
        matcher.processInput (silence);
        auto quietOutput = TestSignals::constant (2, blockSize, 1.0e-3f);
        matcher.processOutput (quietOutput, blockSize);
        ASSERT_GE (gain (0), before);
        ASSERT_LE (gain (0), 0.0f);
    }
}

TEST_F (LevelMatcherFixture, GainStaysWithinFiveDecibelsWhateverTheDifference)
{
    // 4000 blocks: in the first 2000 the output is 80 dB below the input, in the rest 80 dB above
    // it.
    const auto signal = TestSignals::sine (2, blockSize * 4000, 300.0, sampleRate, 0.5f);
    int block = 0;

    TestSignals::inBlocks (signal, blockSize, [&] (juce::AudioBuffer<float>& input, int) {
        // A huge output deficit pushes the gain up, then a huge surplus pushes it down.
        runBlock (input, block++ < 2000 ? 1.0e-4f : 1.0e4f);

        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_LE (gain (ch), 5.0f);
            ASSERT_GE (gain (ch), -5.0f);
        }
    });

    // After the surplus phase the gain has been pulled below zero.
    EXPECT_LT (gain (0), 0.0f);

    // A nudge far past the limit, followed by one block with equal levels, must leave exactly 5
    // dB.
    matcher.nudgeGain (1, 40.0f);
    runBlock (TestSignals::sine (2, blockSize, 300.0, sampleRate), 1.0f);
    EXPECT_EQ (gain (1), 5.0f);
}

TEST_F (LevelMatcherFixture, AppliesLastBlocksDecisionAsALinearRamp)
{
    // Nothing has been measured, so processOutput only applies the nudged gain to the block.
    matcher.nudgeGain (0, 3.0f);
    auto ones = TestSignals::constant (2, 100, 1.0f);
    matcher.processOutput (ones, 100);

    const float start = 1.0f;
    // 0.115129255 is ln 10 / 20, so this is 10^(3/20), about 1.4125, the linear factor for 3 dB.
    const float end = std::exp (3.0f * 0.115129255f);

    // Sample i gets 1 + i * 0.4125 / 100, so sample 99 is about 1.408, and the full 3 dB is
    // reached only after the block.
    for (int i : { 0, 1, 50, 99 })
        EXPECT_NEAR (ones.getSample (0, i), start + static_cast<float> (i) * (end - start) / 100.0f, 1.0e-5f) << i;

    // Channel 1 was never nudged, so it stays at unity.
    EXPECT_EQ (ones.getSample (1, 99), 1.0f);
}

TEST_F (LevelMatcherFixture, PrepareKeepsGainsOnlyWhenNothingChanged)
{
    matcher.nudgeGain (0, 1.5f);
    matcher.prepare (2, blockSize, sampleRate);
    EXPECT_EQ (gain (0), 1.5f);

    // Each case changes exactly one of the channel count, the block size and the rate.
    for (auto [channels, size, rate] : { std::tuple { 1, blockSize, sampleRate },
                                         std::tuple { 2, blockSize * 2, sampleRate },
                                         std::tuple { 2, blockSize, 48000.0 } })
    {
        // Each case starts again from the fixture's layout, so the nudge is made under known
        // settings.
        matcher.prepare (2, blockSize, sampleRate);
        matcher.nudgeGain (0, 1.5f);
        matcher.prepare (channels, size, rate);
        ASSERT_EQ (matcher.numChannels, channels);
        EXPECT_EQ (gain (0), 0.0f);
        // After a changed preparation, the input level is back at its -200 dB floor.
        EXPECT_EQ (matcher.inRmsDb[0], -200.0f);
    }
}

TEST_F (LevelMatcherFixture, EmptyBlockIsAsIfItNeverCame)
{
    // A second matcher is given an empty block before every real one; after each real block its
    // gains must equal the fixture's exactly.
    LevelMatcher withEmptyBlocks;
    withEmptyBlocks.prepare (2, blockSize, sampleRate);

    const auto signal = TestSignals::sine (2, blockSize * 200, 440.0, sampleRate, 0.5f);
    const juce::AudioBuffer<float> empty (2, 0);

    TestSignals::inBlocks (signal, blockSize, [&] (juce::AudioBuffer<float>& input, int) {
        runBlock (input, 0.5f);

        auto emptyOutput = empty;
        withEmptyBlocks.processInput (empty);
        withEmptyBlocks.processOutput (emptyOutput, 0);

        withEmptyBlocks.processInput (input);
        auto output = input;
        output.applyGain (0.5f);
        withEmptyBlocks.processOutput (output, blockSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_TRUE (std::isfinite (withEmptyBlocks.gainDb[static_cast<size_t> (ch)].load()));
            ASSERT_EQ (withEmptyBlocks.gainDb[static_cast<size_t> (ch)].load(), gain (ch));
        }
    });

    // The output is half the input, about 6 dB low, so the gain has risen.
    EXPECT_GT (gain (0), 0.0f);
}

TEST (LevelMatcher, DoesNothingBeforePrepare)
{
    LevelMatcher matcher;
    auto block = TestSignals::constant (1, 64, 0.25f);
    matcher.processInput (block);
    matcher.processOutput (block, 64);
    EXPECT_EQ (block.getSample (0, 63), 0.25f);
    EXPECT_EQ (matcher.gainDb[0].load(), 0.0f);
}

TEST (LevelMatcher, HoldsAtMostTwoChannels)
{
    LevelMatcher matcher;
    // Three channels are asked for but only two are held, so the nudge on channel 2 cannot reach
    // the third channel's samples.
    matcher.prepare (3, blockSize, sampleRate);
    EXPECT_EQ (matcher.numChannels, 2);

    matcher.nudgeGain (2, 1.0f);
    auto block = TestSignals::constant (3, 64, 0.25f);
    matcher.processInput (block);
    matcher.processOutput (block, 64);
    EXPECT_EQ (block.getSample (2, 63), 0.25f);
}

// A threshold change nudges the gains from its own thread while the host
// prepares again; run under the sanitizers this shows any write into storage
// a preparation has replaced.
TEST (LevelMatcher, NudgesFromAnotherThreadWhilePreparing)
{
    LevelMatcher matcher;
    matcher.prepare (2, blockSize, sampleRate);
    std::atomic<bool> running { true };

    std::thread thresholdMoves ([&matcher, &running] {
        // The sign flips on each pass, so the nudges cancel and the gains stay near zero.
        for (float change = 0.5f; running.load(); change = -change)
            for (int ch = 0; ch < 2; ++ch)
                matcher.nudgeGain (ch, change);
    });

    // The channel count changes on every call (1, 2, 1, 2…), so each preparation has a different
    // layout while the nudges run.
    for (int i = 0; i < 2000; ++i)
        matcher.prepare (1 + i % 2, i % 3 == 0 ? blockSize : blockSize * 2, sampleRate);

    running = false;
    thresholdMoves.join();

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (std::isfinite (matcher.gainDb[static_cast<size_t> (ch)].load()));
}
