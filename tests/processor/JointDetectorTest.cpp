#include "ClipperEngine.h"
#include "JointDetector.h"
#include "InstructionSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Engines whose detectors run together must come out exactly as if each had
// processed its block alone: the same samples, the same detector state and
// the same published reduction, bit for bit, on every instruction set this
// processor has. The block lengths are not multiples of any vector width, so
// the last, partial stretch of lanes is covered too.
namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 44100.0;
constexpr int blockLengths[] = { 256, 37, 1, 200, 256, 99, 256 };

enum class Settings
{
    shared,    // every engine tuned alike
    perEngine, // thresholds, knees, times and mix differ from engine to engine
    zeroKnee   // no knee and no threshold: repeated peaks land exactly in the knee's 0/0
};

enum class Signal
{
    music,   // tones and noise, different in every engine and channel
    silence, // the levels fall to their floors
    extreme, // magnitudes from 0 and denormals up to 1e30, no infinity or NaN
    ties     // one magnitude held, so that levels equal the held peak; in every
             // other engine the peak does not fall, so it also ties with the reference
};

struct JointCase
{
    const char* name;
    int numChannels;
    int numEngines;
    bool oversample;
    bool oneEngineAtAnotherRate;
    Settings settings;
    Signal signal;
};

std::ostream& operator<< (std::ostream& out, const JointCase& c)
{
    return out << c.name;
}

bool sameFloat (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

void tune (ClipperEngine& engine, const JointCase& c, int index)
{
    const bool perEngine = c.settings == Settings::perEngine;
    const auto step = static_cast<float> (perEngine ? index : 0);
    const bool oversample = c.oneEngineAtAnotherRate && index == 0 ? ! c.oversample : c.oversample;

    engine.attackRatio = 1.3f;
    engine.osRequested = oversample ? 1 : 0;
    const bool heldPeak = c.signal == Signal::ties && index % 2 == 1;
    engine.peakFallPerSample = heldPeak ? 0.0f : (650.0f + 40.0f * step) / static_cast<float> (sampleRate);
    engine.kneeWidthDb = c.settings == Settings::zeroKnee ? 0.0f : 0.52f + 0.3f * step;
    engine.kneeHalfWidthDb = 0.5f * engine.kneeWidthDb;
    engine.setClipperKnee (0.14f);
    engine.prepare (c.numChannels, blockSize, sampleRate);
    engine.setLookAhead (10.0f - step);
    engine.setThreshold (c.settings == Settings::zeroKnee ? 0.0f : -3.0f - 2.5f * step);
    engine.mix = perEngine && index % 3 == 1 ? 0.6f : 1.0f;
}

float sampleOf (const JointCase& c, juce::Random& random, int engine, int channel, int i)
{
    switch (c.signal)
    {
        case Signal::silence:
            return 0.0f;

        case Signal::extreme:
        {
            const float magnitudes[] = { 0.0f, 1.0e-45f, 1.0e-38f, 1.0e-30f, 1.0e-3f, 1.0f, 1.0e10f, 1.0e30f };
            const float magnitude = magnitudes[random.nextInt (8)];
            return random.nextBool() ? magnitude : -magnitude;
        }

        case Signal::ties:
            // Long stretches of one magnitude, with a lower one now and then.
            return (i / 3) % 2 == 0 ? ((i / 97) % 4 == 3 ? 0.25f : 0.5f) : -0.5f;

        case Signal::music:
            break;
    }

    const auto t = static_cast<float> (i);
    return 0.7f * std::sin (0.011f * t * static_cast<float> (engine + 1)) + 0.4f * std::sin (0.7f * t + static_cast<float> (channel))
         + 0.3f * (random.nextFloat() * 2.0f - 1.0f);
}

// A set of engines tuned alike, given the same blocks either one by one or
// with their detectors joined.
struct EngineSet
{
    explicit EngineSet (const JointCase& c)
    {
        for (int e = 0; e < c.numEngines; ++e)
        {
            engines.push_back (std::make_unique<ClipperEngine>());
            tune (*engines.back(), c, e);
            pointers.push_back (engines.back().get());
        }
    }

    void processAlone (std::vector<juce::AudioBuffer<float>>& blocks, int numSamples)
    {
        for (size_t e = 0; e < engines.size(); ++e)
            engines[e]->process (blocks[e], numSamples);
    }

    void processTogether (std::vector<juce::AudioBuffer<float>>& blocks, int numSamples)
    {
        for (size_t e = 0; e < engines.size(); ++e)
            ASSERT_TRUE (engines[e]->startBlock (blocks[e], numSamples));

        JointDetector::run (pointers.data(), static_cast<int> (pointers.size()));

        for (size_t e = 0; e < engines.size(); ++e)
            engines[e]->finishBlock (blocks[e], numSamples);
    }

    std::vector<std::unique_ptr<ClipperEngine>> engines;
    std::vector<ClipperEngine*> pointers;
};

void expectSameEngines (const EngineSet& alone, const EngineSet& together, int numChannels)
{
    for (size_t e = 0; e < alone.engines.size(); ++e)
    {
        const ClipperEngine& a = *alone.engines[e];
        const ClipperEngine& b = *together.engines[e];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            SCOPED_TRACE ("engine " + std::to_string (e) + ", channel " + std::to_string (ch));
            EXPECT_TRUE (sameFloat (a.smoothedReductionDb[ch], b.smoothedReductionDb[ch]));
            EXPECT_TRUE (sameFloat (a.peakLevelDb[ch], b.peakLevelDb[ch]));
            EXPECT_TRUE (sameFloat (a.referenceLevelDb[ch], b.referenceLevelDb[ch]));
            EXPECT_TRUE (sameFloat (a.gainReductionDb[ch].load(), b.gainReductionDb[ch].load()));
        }
    }
}

void expectSameBlocks (const std::vector<juce::AudioBuffer<float>>& alone,
                       const std::vector<juce::AudioBuffer<float>>& together,
                       int numSamples)
{
    for (size_t e = 0; e < alone.size(); ++e)
        for (int ch = 0; ch < alone[e].getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_TRUE (sameFloat (alone[e].getSample (ch, i), together[e].getSample (ch, i)))
                    << "engine " << e << ", channel " << ch << ", sample " << i << ": "
                    << together[e].getSample (ch, i) << " instead of " << alone[e].getSample (ch, i);
}

} // namespace

class JointDetectorCase : public ::testing::TestWithParam<JointCase>
{
};

TEST_P (JointDetectorCase, GivesEveryEngineWhatItsOwnDetectorGives)
{
    const JointCase& c = GetParam();

    onEveryInstructionSet ([&] {
        EngineSet alone (c);
        EngineSet together (c);
        juce::Random random (c.numEngines * 10 + c.numChannels);
        int position = 0;

        for (const int numSamples : blockLengths)
        {
            std::vector<juce::AudioBuffer<float>> aloneBlocks;

            for (int e = 0; e < c.numEngines; ++e)
            {
                aloneBlocks.emplace_back (c.numChannels, blockSize);
                aloneBlocks.back().clear();

                for (int ch = 0; ch < c.numChannels; ++ch)
                    for (int i = 0; i < numSamples; ++i)
                        aloneBlocks.back().setSample (ch, i, sampleOf (c, random, e, ch, position + i));
            }

            auto togetherBlocks = aloneBlocks;
            alone.processAlone (aloneBlocks, numSamples);
            together.processTogether (togetherBlocks, numSamples);

            SCOPED_TRACE ("block at " + std::to_string (position));
            expectSameBlocks (aloneBlocks, togetherBlocks, numSamples);
            expectSameEngines (alone, together, c.numChannels);
            position += numSamples;
        }
    });
}

// Eight stereo engines fill sixteen lanes; ten are more than the lanes hold,
// and an engine at another processing rate cannot share them: those run
// their own detectors, which must change nothing either.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    JointDetectorCase,
    ::testing::Values (
        JointCase { "MonoMusicPerEngineSettings", 1, 8, false, false, Settings::perEngine, Signal::music },
        JointCase { "StereoMusicOversampled", 2, 8, true, false, Settings::perEngine, Signal::music },
        JointCase { "ThreeStereoEnginesAlike", 2, 3, true, false, Settings::shared, Signal::music },
        JointCase { "OneMonoEngine", 1, 1, true, false, Settings::perEngine, Signal::music },
        JointCase { "StereoSilence", 2, 8, true, false, Settings::perEngine, Signal::silence },
        JointCase { "StereoExtremeLevels", 2, 8, false, false, Settings::perEngine, Signal::extreme },
        JointCase { "MonoLevelsTyingThePeak", 1, 8, false, false, Settings::perEngine, Signal::ties },
        JointCase { "StereoPeaksExactlyInAZeroKnee", 2, 8, false, false, Settings::zeroKnee, Signal::ties },
        JointCase { "MoreChannelsThanLanes", 2, 10, true, false, Settings::perEngine, Signal::music },
        JointCase { "OneEngineAtAnotherRate", 2, 8, true, true, Settings::perEngine, Signal::music }),
    [] (const ::testing::TestParamInfo<JointCase>& testInfo) { return std::string (testInfo.param.name); });
