/*
 * Checks the FIR crossover design and the band splitter the processor builds from it. The
 * parameterised test designs low- and high-pass kernels at seven cutoffs for four sample rates,
 * then compares their lengths, centres and tap sums with tables. The limits test covers cutoffs
 * outside the band. The fixture tests prepare a processor and check its band kernel lengths, and
 * that the bands of an impulse add back to one delayed impulse.
 */
#include "CrossoverFilters.h"
#include "ProcessorFixture.h"

#include <array>
#include <numeric>
#include <vector>

namespace
{
struct CrossoverCase
{
    double sampleRate;
    // Lengths and centres for 73, 150, 450, 950, 2200, 4100 and 7700 Hz.
    std::array<int, 7> lengths;
    std::array<int, 7> centres;
    int crossoverDelay;
};

class CrossoverDesign : public ::testing::TestWithParam<CrossoverCase>
{
};

constexpr std::array<float, 7> frequencies { 73.0f, 150.0f, 450.0f, 950.0f, 2200.0f, 4100.0f, 7700.0f };

float sumOf (const juce::AudioBuffer<float>& buffer)
{
    const float* samples = buffer.getReadPointer (0);
    return std::accumulate (samples, samples + buffer.getNumSamples(), 0.0f);
}
} // namespace

TEST_P (CrossoverDesign, LengthsCentresAndUnitySums)
{
    const auto& expected = GetParam();
    // Turns hertz into cycles per sample, the form designCrossoverFir takes; for example, 73 Hz at
    // 44100 Hz becomes about 0.00166.
    const float reciprocal = 1.0f / static_cast<float> (expected.sampleRate);
    int delay = 0;

    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        juce::AudioBuffer<float> lowPass, highPass;
        const float centre = designCrossoverFir (lowPass, highPass, frequencies[i] * reciprocal);

        EXPECT_EQ (lowPass.getNumSamples(), expected.lengths[i]) << frequencies[i];
        EXPECT_EQ (highPass.getNumSamples(), expected.lengths[i]) << frequencies[i];
        EXPECT_EQ (static_cast<int> (centre), expected.centres[i]) << frequencies[i];
        // A kernel's tap sum is its gain at DC, so the low-pass passes DC at unity and the
        // high-pass removes it.
        EXPECT_NEAR (sumOf (lowPass), 1.0f, 1.0e-4f) << frequencies[i];
        EXPECT_NEAR (sumOf (highPass), 0.0f, 1.0e-4f) << frequencies[i];

        // The centres of the 73, 150 and 950 Hz kernels add up to the expected delay. At 44100 Hz
        // that is 604 + 294 + 46 = 944, the same sample where the summed bands of an impulse land
        // in the last test.
        if (frequencies[i] == 73.0f || frequencies[i] == 150.0f || frequencies[i] == 950.0f)
            delay += static_cast<int> (centre);
    }

    EXPECT_EQ (delay, expected.crossoverDelay);
}

INSTANTIATE_TEST_SUITE_P (
    Rates, CrossoverDesign,
    ::testing::Values (
        CrossoverCase { 44100.0, { 1208, 588, 196, 92, 40, 21, 11 }, { 604, 294, 98, 46, 20, 11, 6 }, 944 },
        CrossoverCase { 48000.0, { 1315, 640, 213, 101, 43, 23, 12 }, { 658, 320, 107, 51, 22, 12, 6 }, 1029 },
        CrossoverCase { 96000.0, { 2630, 1280, 426, 202, 87, 46, 24 }, { 1315, 640, 213, 101, 44, 23, 12 }, 2056 },
        CrossoverCase { 192000.0, { 5260, 2560, 853, 404, 174, 93, 49 }, { 2630, 1280, 427, 202, 87, 47, 25 }, 4112 }));

TEST (CrossoverDesignLimits, CutoffsOutsideTheBandTakeTheTenTapFloor)
{
    // Nyquist and above, zero, a negative cutoff and a near-zero one all fall back to a ten-tap
    // kernel centred on 5.
    for (float cutoff : { 0.5f, 0.7f, 0.0f, -0.1f, 1.0e-6f })
    {
        juce::AudioBuffer<float> lowPass, highPass;
        EXPECT_EQ (designCrossoverFir (lowPass, highPass, cutoff), 5.0f) << cutoff;
        EXPECT_EQ (lowPass.getNumSamples(), 10) << cutoff;
    }

    juce::AudioBuffer<float> lowPass, highPass;
    designCrossoverFir (lowPass, highPass, 0.0f);
    // At a zero cutoff the low-pass is all zeros and the high-pass has 1 at its centre tap.
    EXPECT_EQ (lowPass.getMagnitude (0, 10), 0.0f);
    EXPECT_EQ (highPass.getSample (0, 5), 1.0f);
}

class PreparedCrossover : public ProcessorFixture
{
};

TEST_F (PreparedCrossover, BandKernelsHaveTheirLengthsAndAreHandedOver)
{
    prepare (44100.0, 512);
    // Expected kernel lengths per band at 44100 Hz; neighbouring bands share a length in pairs.
    const int lengths[] = { 1886, 1886, 1380, 1380, 1018, 1018, 1003, 1003 };

    for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
    {
        EXPECT_EQ (processor->bandFilters.getKernelLength (band), lengths[band]) << band;
        // After prepare, the processor's own kernel buffers are empty, while bandFilters reports
        // the full lengths.
        EXPECT_EQ (processor->bandKernels[band].getNumChannels(), 0);
        EXPECT_EQ (processor->bandKernels[band].getNumSamples(), 0);
    }

    EXPECT_EQ (processor->bandFilters.getLatency(), 0);
}

// With every band passed through unchanged, the crossover is a pure delay.
TEST_F (PreparedCrossover, BandsSumToAUnitImpulseAtTheCrossoverDelay)
{
    prepare (44100.0, 4096, 1);
    juce::AudioBuffer<float> impulse (1, 4096);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    std::vector<juce::AudioBuffer<float>> bands (TarvoAudioProcessor::numBands, juce::AudioBuffer<float> (1, 4096));
    processor->bandFilters.process (impulse, bands.data(), 4096);
    juce::AudioBuffer<float> sum (1, 4096);
    sum.clear();

    for (const auto& band : bands)
        sum.addFrom (0, 0, band, 0, 0, 4096);

    // ASSERT stops at the first wrong sample; only sample 944 may carry energy, within 1e-4.
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR (sum.getSample (0, i), i == 944 ? 1.0f : 0.0f, 1.0e-4f) << i;
}
