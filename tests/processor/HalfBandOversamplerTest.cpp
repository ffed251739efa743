#include "HalfBandOversampler.h"
#include "InstructionSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

// The oversampler must give what JUCE's equiripple half-band stage gives for
// the same filter shapes: the same latency and the same samples. Its sums are
// formed in the same order, so only a compiler that fuses JUCE's multiplies
// and adds could make the two differ, by a rounding step.
namespace
{
constexpr int maxBlockSize = 512;
constexpr int totalSamples = 3000;
constexpr float tolerance = 1.0e-6f;
const HalfBandOversampler::FilterShape upShape { 0.05f, -90.0f };
const HalfBandOversampler::FilterShape downShape { 0.06f, -75.0f };

std::unique_ptr<juce::dsp::Oversampling<float>> makeReference (int numChannels)
{
    using Filter = juce::dsp::Oversampling<float>;
    auto reference = std::make_unique<Filter> (static_cast<size_t> (numChannels));
    reference->clearOversamplingStages();
    reference->addOversamplingStage (Filter::filterHalfBandFIREquiripple, upShape.transitionWidth, upShape.stopbandDb,
                                     downShape.transitionWidth, downShape.stopbandDb);
    reference->initProcessing (maxBlockSize);
    reference->reset();
    return reference;
}

// Noise over a low tone and a tone near the base rate's Nyquist frequency,
// different on each channel and reaching past full scale.
juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, juce::int64 seed)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const float low = 0.6f * std::sin (0.013f * static_cast<float> (i * (ch + 1)));
            const float high = 0.3f * std::sin (3.0f * static_cast<float> (i));
            signal.setSample (ch, i, low + high + 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        }

    return signal;
}

float largestDifference (const juce::dsp::AudioBlock<const float>& a, const juce::dsp::AudioBlock<const float>& b)
{
    float largest = 0.0f;

    for (size_t ch = 0; ch < a.getNumChannels(); ++ch)
        for (size_t i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (static_cast<int> (ch), static_cast<int> (i))
                                                   - b.getSample (static_cast<int> (ch), static_cast<int> (i))));

    return largest;
}

enum class Direction
{
    up,        // the doubled-rate samples that processSamplesUp returns
    down,      // the way down alone, from the same doubled-rate input
    upAndDown, // the round trip, as the engine uses it
};

struct BlockPattern
{
    std::string name;
    std::vector<int> lengths; // cycled through until the signal ends
};

void PrintTo (Direction direction, std::ostream* stream)
{
    const char* names[] = { "up", "down", "up and down" };
    *stream << names[static_cast<int> (direction)];
}

void PrintTo (const BlockPattern& pattern, std::ostream* stream)
{
    *stream << pattern.name << " blocks";
}

using MatchCase = std::tuple<Direction, int, BlockPattern>;

std::string matchCaseName (const ::testing::TestParamInfo<MatchCase>& info)
{
    const auto& [direction, numChannels, pattern] = info.param;
    const char* names[] = { "Up", "Down", "UpAndDown" };
    return names[static_cast<int> (direction)] + std::to_string (numChannels) + "Channel" + pattern.name;
}

// Runs the signal through both oversamplers in the pattern's blocks and
// returns the largest difference between their outputs.
float largestDifferenceFromJuce (Direction direction, int numChannels, const BlockPattern& pattern)
{
    const auto input = testSignal (numChannels, totalSamples, 3);
    const auto doubledRate = testSignal (numChannels, 2 * totalSamples, 11);

    HalfBandOversampler oversampler;
    oversampler.prepare (numChannels, maxBlockSize, upShape, downShape);
    const auto reference = makeReference (numChannels);

    juce::AudioBuffer<float> output (numChannels, maxBlockSize);
    juce::AudioBuffer<float> referenceOutput (numChannels, maxBlockSize);
    float largest = 0.0f;
    size_t patternIndex = 0;

    for (int start = 0; start < totalSamples; ++patternIndex)
    {
        const auto length = static_cast<size_t> (std::min (pattern.lengths[patternIndex % pattern.lengths.size()], totalSamples - start));
        const auto block = juce::dsp::AudioBlock<const float> (input).getSubBlock (static_cast<size_t> (start), length);

        auto up = oversampler.processSamplesUp (block);
        auto referenceUp = reference->processSamplesUp (block);

        if (up.getNumSamples() != 2 * length || up.getNumChannels() != static_cast<size_t> (numChannels))
            return std::numeric_limits<float>::infinity();

        if (direction == Direction::up)
            largest = std::max (largest, largestDifference (up, referenceUp));

        if (direction == Direction::down)
        {
            const auto replacement = juce::dsp::AudioBlock<const float> (doubledRate).getSubBlock (2 * static_cast<size_t> (start), 2 * length);
            up.copyFrom (replacement);
            referenceUp.copyFrom (replacement);
        }

        auto out = juce::dsp::AudioBlock<float> (output).getSubBlock (0, length);
        auto referenceOut = juce::dsp::AudioBlock<float> (referenceOutput).getSubBlock (0, length);
        oversampler.processSamplesDown (out);
        reference->processSamplesDown (referenceOut);

        if (direction != Direction::up)
            largest = std::max (largest, largestDifference (out, referenceOut));

        start += static_cast<int> (length);
    }

    return largest;
}

class HalfBandMatchesJuce : public ::testing::TestWithParam<MatchCase>
{
};
} // namespace

// Every instruction set the build has kernels for and this processor runs,
// not only the one the dispatch would pick here.
TEST_P (HalfBandMatchesJuce, SampleForSampleOnEveryInstructionSet)
{
    const auto& [direction, numChannels, pattern] = GetParam();

    onEveryInstructionSet ([&] { EXPECT_LE (largestDifferenceFromJuce (direction, numChannels, pattern), tolerance); });
}

INSTANTIATE_TEST_SUITE_P (
    DirectionsChannelsAndBlocks, HalfBandMatchesJuce,
    ::testing::Combine (::testing::Values (Direction::up, Direction::down, Direction::upAndDown), ::testing::Values (1, 2),
                        ::testing::Values (BlockPattern { "Full", { maxBlockSize } }, BlockPattern { "Short", { 64 } },
                                           BlockPattern { "Single", { 1 } }, BlockPattern { "Odd", { 37 } },
                                           BlockPattern { "Varying", { 1, 300, 7, maxBlockSize, 2, 64, 129, 3 } })),
    matchCaseName);

TEST (HalfBandOversampler, ReportsTheLatencyOfJucesStage)
{
    HalfBandOversampler oversampler;
    EXPECT_EQ (oversampler.getLatencyInSamples(), 0.0f);

    oversampler.prepare (2, maxBlockSize, upShape, downShape);
    EXPECT_EQ (oversampler.getLatencyInSamples(), makeReference (2)->getLatencyInSamples());
    EXPECT_EQ (oversampler.getLatencyInSamples(), 49.0f);
}

// After reset the filters hold nothing of what went before: the next blocks
// come out as from a freshly prepared oversampler.
TEST (HalfBandOversampler, ResetForgetsEarlierBlocks)
{
    const auto signal = testSignal (2, 2 * maxBlockSize, 5);
    const auto first = juce::dsp::AudioBlock<const float> (signal).getSubBlock (0, maxBlockSize);
    const auto second = juce::dsp::AudioBlock<const float> (signal).getSubBlock (maxBlockSize, 100);

    HalfBandOversampler used, fresh;
    used.prepare (2, maxBlockSize, upShape, downShape);
    fresh.prepare (2, maxBlockSize, upShape, downShape);

    juce::AudioBuffer<float> scratch (2, maxBlockSize);
    auto scratchBlock = juce::dsp::AudioBlock<float> (scratch);
    used.processSamplesUp (first);
    used.processSamplesDown (scratchBlock);
    used.reset();

    juce::AudioBuffer<float> usedOutput (2, 100), freshOutput (2, 100);
    auto usedBlock = juce::dsp::AudioBlock<float> (usedOutput);
    auto freshBlock = juce::dsp::AudioBlock<float> (freshOutput);
    EXPECT_EQ (largestDifference (used.processSamplesUp (second), fresh.processSamplesUp (second)), 0.0f);
    used.processSamplesDown (usedBlock);
    fresh.processSamplesDown (freshBlock);
    EXPECT_EQ (largestDifference (usedBlock, freshBlock), 0.0f);
}
