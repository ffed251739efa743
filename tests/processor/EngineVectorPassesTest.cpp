#include "ClipperEngine.h"
#include "EngineVectorPasses.h"
#include "InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The vector passes must give the engine's scalar arithmetic bit for bit (the
// detector turns any rounding difference into a different gain reduction), on
// every instruction set the build has kernels for and this processor runs.
// The C library has one variant of expf with fused multiply-adds and one
// without, and the two differ for a handful of arguments far outside the
// ones used here; the levels without FMA are therefore checked against the
// library on these values too.
namespace
{
bool sameFloat (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
}

float scalarLevel (float sample)
{
    return 20.0f * std::log10 (juce::jmax (std::abs (sample), 1.0e-21f));
}

float scalarGainAndClip (float delayed, float reductionDb, float thresholdDb, float mix, const ClipperEngine& engine)
{
    const float gained = delayed * (std::exp (reductionDb * -0.115129255f) * mix + (1.0f - mix));
    const float thresholdGain = std::exp (thresholdDb * -0.115129255f);
    const float position = thresholdGain * 2000.0f * gained + 4000.0f;
    const float whole = std::trunc (position);
    const float fraction = position - whole;
    const int index = whole >= 7999.0f ? 7999 : (whole > 0.0f ? static_cast<int> (whole) : 0);
    const float below = engine.clipperCurve[index].load();
    const float above = engine.clipperCurve[index + 1].load();
    const float curved = below + (above - below) * fraction;
    return gained * (1.0f - mix) + curved * mix * (1.0f / thresholdGain);
}

// Odd lengths so that the last, partial vector is covered too.
constexpr int numSamples = 10007;

void expectScalarLevelsOnEveryInstructionSet (const std::vector<float>& samples)
{
    std::vector<float> expected (samples.size());
    std::transform (samples.begin(), samples.end(), expected.begin(), scalarLevel);

    onEveryInstructionSet ([&] {
        std::vector<float> levels (samples.size());
        EngineVectorPasses::levelsInDecibels (samples.data(), levels.data(), static_cast<int> (samples.size()));

        // Identical bits pass at once; otherwise the first real difference is shown (NaNs may differ in payload).
        if (std::memcmp (levels.data(), expected.data(), levels.size() * sizeof (float)) == 0)
            return;

        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_TRUE (sameFloat (levels[i], expected[i])) << samples[i] << ": " << levels[i] << " instead of " << expected[i];
    });
}
} // namespace

TEST (EngineVectorPasses, LevelsMatchTheScalarLogarithmBitForBit)
{
    std::vector<float> samples;

    // Every magnitude from far below the floor to far above full scale, both signs.
    for (float magnitude = 1.0e-30f; magnitude < 1.0e30f; magnitude *= 1.0037f)
    {
        samples.push_back (magnitude);
        samples.push_back (-std::nextafter (magnitude, 0.0f));
    }

    for (float special : { 0.0f, -0.0f, 1.0f, 0.5f, 2.0f, 1.0e-21f, std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        samples.push_back (special);

    expectScalarLevelsOnEveryInstructionSet (samples);
}

// The logarithm reduces every argument to a mantissa between 0.5 and 2 and
// picks its table entries by the mantissa's leading bits: every float there
// reaches every entry with every pattern of the remaining bits.
TEST (EngineVectorPasses, LevelsMatchTheScalarLogarithmOnEveryMantissa)
{
    std::vector<float> samples (0x10000);

    for (uint32_t first = 0x3f000000; first < 0x40000000 && ! HasFailure(); first += 0x10000)
    {
        for (uint32_t i = 0; i < samples.size(); ++i)
        {
            const uint32_t bits = first + i;
            std::memcpy (&samples[i], &bits, sizeof (float));
        }

        expectScalarLevelsOnEveryInstructionSet (samples);
    }
}

class GainAndClipMix : public ::testing::TestWithParam<float>
{
};

TEST_P (GainAndClipMix, MatchesTheScalarStagesBitForBit)
{
    const float mix = GetParam();
    ClipperEngine engine;
    engine.setClipperKnee (0.14f);
    juce::Random random (17);
    std::vector<float> samples (numSamples), reductions (numSamples), thresholds (numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto s = static_cast<size_t> (i);
        samples[s] = (random.nextFloat() - 0.5f) * 6.0f;
        reductions[s] = random.nextFloat() * random.nextFloat() * 60.0f;
        thresholds[s] = -135.0f + random.nextFloat() * 150.0f;
    }

    std::vector<float> curve;

    for (const auto& entry : engine.clipperCurve)
        curve.push_back (entry.load());

    onEveryInstructionSet ([&] {
        auto processed = samples;
        EngineVectorPasses::applyGainAndClip (processed.data(), reductions.data(), thresholds.data(), numSamples, mix,
                                              curve.data(), ClipperEngine::curvePoints);

        for (size_t i = 0; i < samples.size(); ++i)
        {
            const float expected = scalarGainAndClip (samples[i], reductions[i], thresholds[i], mix, engine);
            ASSERT_TRUE (sameFloat (processed[i], expected))
                << "sample " << i << ": " << processed[i] << " instead of " << expected;
        }
    });
}

INSTANTIATE_TEST_SUITE_P (Mixes, GainAndClipMix, ::testing::Values (0.0f, 0.37f, 1.0f));
