/*
 * Checks IntegerDelayLine against the framework's Thiran delay line: both are set up with the same
 * calls, fed the same random blocks and compared sample by sample, for fixed and random block
 * lengths. A second test checks that reset empties the line of samples it still holds.
 */
#include "IntegerDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
// One case: the delay given to both lines, the channel count, the largest block and whether block
// lengths are drawn at random up to it.
struct DelayCase
{
    float delay;
    int channels;
    int maximumBlock;
    bool varying;
};

class DelayAgainstFramework : public ::testing::TestWithParam<DelayCase>
{
};

// The framework's Thiran line gives exactly the delayed sample for a whole
// delay, so the two must agree to the bit, whatever the block lengths.
TEST_P (DelayAgainstFramework, GivesTheFrameworksSamplesForWholeDelays)
{
    const auto& param = GetParam();
    constexpr int maximumDelay = 8192;
    const juce::dsp::ProcessSpec spec { 48000.0, static_cast<juce::uint32> (param.maximumBlock),
                                        static_cast<juce::uint32> (param.channels) };

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> framework;
    framework.setMaximumDelayInSamples (maximumDelay);
    framework.reset();
    framework.prepare (spec);
    framework.setDelay (param.delay);

    IntegerDelayLine line;
    line.setMaximumDelayInSamples (maximumDelay);
    line.reset();
    line.prepare (spec);
    line.setDelay (param.delay);
    // For 9000, above the maximum, and for -5, the line must report whatever delay the framework
    // settles on.
    EXPECT_EQ (line.getDelay(), framework.getDelay());

    // Separate generators keep the sample stream the same whichever block lengths are drawn.
    juce::Random random (9);
    juce::Random lengths (4);

    // Three times the maximum delay, so plenty of the compared output is input that went in many
    // blocks earlier.
    for (int done = 0; done < 3 * maximumDelay;)
    {
        // For a maximum of 480, nextInt gives 0 to 479, so a length of 1 to 480: never empty and
        // never above the prepared block.
        const int length = param.varying ? 1 + lengths.nextInt (param.maximumBlock) : param.maximumBlock;
        juce::AudioBuffer<float> expected (param.channels, length);

        for (int ch = 0; ch < param.channels; ++ch)
            for (int i = 0; i < length; ++i)
                expected.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        // Copied before the framework overwrites expected in place.
        juce::AudioBuffer<float> actual (expected);
        juce::dsp::AudioBlock<float> block (expected);
        framework.process (juce::dsp::ProcessContextReplacing<float> (block));
        line.process (actual, length);

        for (int ch = 0; ch < param.channels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "sample " << done + i << " channel " << ch;

        done += length;
    }
}

// Covers no delay, one sample, blocks of a single sample, a delay equal to the maximum, one above
// it and a negative one.
INSTANTIATE_TEST_SUITE_P (WholeDelays, DelayAgainstFramework,
                          ::testing::Values (DelayCase { 0.0f, 2, 512, false },
                                             DelayCase { 1.0f, 1, 64, false },
                                             DelayCase { 66.0f, 2, 480, true },
                                             DelayCase { 344.0f, 2, 1, false },
                                             DelayCase { 749.0f, 1, 4096, true },
                                             DelayCase { 8192.0f, 2, 512, true },
                                             DelayCase { 9000.0f, 2, 128, false },
                                             DelayCase { -5.0f, 1, 256, false }));

TEST (IntegerDelayLine, ResetAndPrepareClearTheLine)
{
    IntegerDelayLine line (4);
    line.prepare ({ 44100.0, 8, 1 });
    line.setDelay (4.0f);
    juce::AudioBuffer<float> block (1, 8);
    block.clear();
    // With a delay of 4, the 1 at sample 7 is still held when this block ends and would come out
    // at sample 3 of the next block unless reset drops it.
    block.setSample (0, 7, 1.0f);
    line.process (block, 8);
    line.reset();
    block.clear();
    line.process (block, 8);
    EXPECT_EQ (block.getMagnitude (0, 8), 0.0f);
}
} // namespace
