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

float scalarGainAndClip (float delayed, float reductionDb, float thresholdDb, float mix, const float* curve)
{
    const float gained = delayed * (std::exp (reductionDb * -0.115129255f) * mix + (1.0f - mix));
    const float thresholdGain = std::exp (thresholdDb * -0.115129255f);
    const float position = thresholdGain * 2000.0f * gained + 4000.0f;
    const float whole = std::trunc (position);
    const float fraction = position - whole;
    const int index = whole >= 7999.0f ? 7999 : (whole > 0.0f ? static_cast<int> (whole) : 0);
    const float below = curve[index];
    const float above = curve[index + 1];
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

void expectScalarGainAndClipOnEveryInstructionSet (const std::vector<float>& samples,
                                                   const std::vector<float>& reductions,
                                                   const std::vector<float>& thresholds,
                                                   float mix,
                                                   const float* curve,
                                                   const EngineVectorPasses::CurveShortcuts& shortcuts)
{
    onEveryInstructionSet ([&] {
        auto processed = samples;
        EngineVectorPasses::applyGainAndClip (processed.data(), reductions.data(), thresholds.data(),
                                              static_cast<int> (samples.size()), mix, curve, ClipperEngine::curvePoints,
                                              shortcuts);

        for (size_t i = 0; i < samples.size(); ++i)
        {
            const float expected = scalarGainAndClip (samples[i], reductions[i], thresholds[i], mix, curve);
            ASSERT_TRUE (sameFloat (processed[i], expected))
                << "sample " << i << " (" << samples[i] << ", " << reductions[i] << " dB, " << thresholds[i]
                << " dB): " << processed[i] << " instead of " << expected;
        }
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

    expectScalarGainAndClipOnEveryInstructionSet (samples, reductions, thresholds, mix, curve.data(),
                                                  EngineVectorPasses::findCurveShortcuts (curve.data(), ClipperEngine::curvePoints));
}

INSTANTIATE_TEST_SUITE_P (Mixes, GainAndClipMix, ::testing::Values (0.0f, 0.37f, 1.0f));

// The clipper computes the entries where the curve is the identity or flat
// instead of loading them; the ranges come from the engine's own copy of the
// curve. Each case sweeps the lookup across every edge of those ranges and
// the ends of the table, so that vectors hold lanes on both sides of an edge.
struct CurveCase
{
    const char* name;
    float knee;
    // A knee the engine's copy held before it was refreshed to knee; NaN for none.
    float previousKnee;
    // An entry changed after the knee was set, which no shortcut may cover; -1 for none.
    int alteredEntry;
};

void PrintTo (const CurveCase& curveCase, std::ostream* stream)
{
    *stream << curveCase.name;
}

class GainAndClipCurve : public ::testing::TestWithParam<CurveCase>
{
protected:
    // Runs a block so that the engine copies its curve as it does for sound.
    static void runBlock (ClipperEngine& engine)
    {
        juce::AudioBuffer<float> buffer (1, 64);
        buffer.clear();
        engine.process (buffer, 64);
    }
};

TEST_P (GainAndClipCurve, MatchesTheScalarLookupAtEveryEdge)
{
    const auto& curveCase = GetParam();
    ClipperEngine engine;
    engine.prepare (1, 64, 48000.0);

    if (! std::isnan (curveCase.previousKnee))
    {
        engine.setClipperKnee (curveCase.previousKnee);
        runBlock (engine);
    }

    engine.setClipperKnee (curveCase.knee);

    if (curveCase.alteredEntry >= 0)
    {
        auto& entry = engine.clipperCurve[curveCase.alteredEntry];
        entry.store (std::nextafter (entry.load(), 3.0f));
        engine.clipperCurveGeneration.fetch_add (1);
    }

    runBlock (engine);
    const auto& shortcuts = engine.clipperCurveShortcuts;

    for (int i = 0; i <= ClipperEngine::curvePoints; ++i)
        ASSERT_TRUE (sameFloat (engine.clipperCurveCopy[i], engine.clipperCurve[i].load())) << "entry " << i;

    // Every knee of the plug-in leaves straight and flat parts to compute.
    ASSERT_LT (shortcuts.identityFirst, shortcuts.identityLast);
    ASSERT_GE (shortcuts.flatBelowLast, 0);
    ASSERT_LT (shortcuts.flatAboveFirst, ClipperEngine::curvePoints);

    std::vector<int> edges { 0, 2000, 3000, 4000, 5000, 6000, ClipperEngine::curvePoints - 1,
                             shortcuts.identityFirst, shortcuts.identityLast + 1, shortcuts.flatBelowLast + 1,
                             shortcuts.flatAboveFirst };

    if (curveCase.alteredEntry >= 0)
        edges.push_back (curveCase.alteredEntry);

    // With no reduction and a threshold of 0 dB, the lookup position is
    // 2000 * sample + 4000. Four samples per index and an odd count per edge
    // put lanes of one vector on both sides of every edge.
    std::vector<float> samples, reductions, thresholds;

    for (const int edge : edges)
        for (float position = static_cast<float> (edge) - 3.0f; position <= static_cast<float> (edge) + 3.0f; position += 0.25f)
            samples.push_back ((position - 4000.0f) / 2000.0f);

    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    for (const float special : { nan, infinity, -infinity, 1.0e30f, -1.0e30f, 0.0f, -0.0f })
        samples.push_back (special);

    reductions.assign (samples.size(), 0.0f);
    thresholds.assign (samples.size(), 0.0f);

    // NaN and infinite thresholds and reductions, on a sample inside the straight part.
    for (const float special : { nan, infinity, -infinity })
    {
        samples.push_back (0.1f);
        reductions.push_back (0.0f);
        thresholds.push_back (special);
        samples.push_back (0.1f);
        reductions.push_back (special);
        thresholds.push_back (0.0f);
    }

    for (const float mix : { 1.0f, 0.37f })
        expectScalarGainAndClipOnEveryInstructionSet (samples, reductions, thresholds, mix, engine.clipperCurveCopy,
                                                      shortcuts);
}

INSTANTIATE_TEST_SUITE_P (
    Curves,
    GainAndClipCurve,
    ::testing::Values (CurveCase { "HardKnee", 0.0f, std::numeric_limits<float>::quiet_NaN(), -1 },
                       CurveCase { "SoftestKnee", 0.5f, std::numeric_limits<float>::quiet_NaN(), -1 },
                       CurveCase { "RefreshedToAnotherKnee", 0.5f, 0.0f, -1 },
                       CurveCase { "RefreshedToHardKnee", 0.0f, 0.3f, -1 },
                       CurveCase { "AlteredInsideTheStraightPart", 0.14f, std::numeric_limits<float>::quiet_NaN(), 3500 },
                       CurveCase { "AlteredInsideTheFlatPart", 0.14f, std::numeric_limits<float>::quiet_NaN(), 7000 }),
    [] (const ::testing::TestParamInfo<CurveCase>& param) { return std::string (param.param.name); });
