#include "EngineFixture.h"
#include "TestSignals.h"

#include <cmath>

// Peaks that repeat at one level sit exactly at the reference level, so each
// one overshoots the effective threshold by the threshold itself.
TEST_F (EngineFixture, RepeatedPeaksAreReducedByTheThreshold)
{
    prepareEngine (1);
    engine.attackRatio = 0.0f;
    engine.setLookAhead (10.0f);
    engine.setThreshold (-3.6f);

    for (int i = 0; i < 100; ++i)
    {
        auto block = TestSignals::constant (1, blockSize, 0.01f);
        block.setSample (0, blockSize - 1, 0.5f);
        engine.process (block, blockSize);

        if (i > 0)
        {
            ASSERT_NEAR (engine.smoothedReductionDb[0], 3.6f, 1.0e-5f);
            ASSERT_NEAR (engine.gainReductionDb[0].load(), 3.6f, 1.0e-5f);
        }
    }

    EXPECT_NEAR (engine.peakLevelDb[0], 20.0f * std::log10 (0.5f), 1.0e-4f);
    EXPECT_NEAR (engine.referenceLevelDb[0], 20.0f * std::log10 (0.5f), 1.0e-4f);
}

TEST_F (EngineFixture, SilenceBuildsNoReductionAndLetsTheLevelsFall)
{
    const juce::ScopedNoDenormals noDenormals;
    prepareEngine (2);
    engine.setThreshold (-3.0f);

    for (int i = 0; i < 2000; ++i)
    {
        auto block = TestSignals::constant (2, blockSize, 0.0f);
        engine.process (block, blockSize);
        ASSERT_EQ (block.getMagnitude (0, blockSize), 0.0f);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        // Only the release tail of the first milliseconds' reduction is left.
        EXPECT_LT (engine.smoothedReductionDb[ch], 1.0e-20f);
        EXPECT_LT (engine.gainReductionDb[ch].load(), 1.0e-20f);
        EXPECT_EQ (engine.peakLevelDb[ch], -200.0f);
        EXPECT_EQ (engine.referenceLevelDb[ch], -120.0f);
    }
}

TEST_F (EngineFixture, DryMixPassesTheInputDelayedByTheLookAhead)
{
    prepareEngine (1);
    engine.mix = 0.0f;
    ASSERT_EQ (engine.latencySamples, 441);

    // The same 256 samples, block after block.
    const auto input = TestSignals::sine (1, blockSize, 1000.0, sampleRate);
    auto block = input;
    engine.process (block, blockSize);
    EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0f) << "the first block is all look-ahead";

    block = input;
    engine.process (block, blockSize);
    block = input;
    engine.process (block, blockSize);

    // Only the level matcher's slow gain (a hundredth of a dB so far) may differ.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (block.getSample (0, i), input.getSample (0, (2 * blockSize + i - 441) % blockSize), 5.0e-3f) << i;

    EXPECT_GT (engine.gainReductionDb[0].load(), 0.0f);
}

TEST_F (EngineFixture, FullMixKeepsPeaksUnderTheEffectiveThreshold)
{
    prepareEngine (1);
    engine.setClipperKnee (0.0f);
    engine.setThreshold (-6.0f);
    float largest = 0.0f;

    for (int i = 0; i < 200; ++i)
    {
        auto block = TestSignals::sine (1, blockSize, 100.0 + i, sampleRate, 0.9f, i * blockSize);
        engine.process (block, blockSize);
        largest = std::max (largest, block.getMagnitude (0, blockSize));
    }

    // The clipper limits to the effective threshold; only the level matcher's
    // +5 dB at most may lift the result above it.
    EXPECT_LE (largest, 0.9f * std::pow (10.0f, (-6.0f + 5.0f) / 20.0f) + 1.0e-4f);
}

TEST_F (EngineFixture, EqualStereoChannelsStayEqual)
{
    prepareEngine (2, true);
    engine.setThreshold (-4.0f);

    for (int i = 0; i < 50; ++i)
    {
        auto block = TestSignals::sine (2, blockSize, 220.0, sampleRate, 0.8f, i * blockSize);
        engine.process (block, blockSize);

        for (int s = 0; s < blockSize; ++s)
            ASSERT_EQ (block.getSample (0, s), block.getSample (1, s));

        ASSERT_EQ (engine.gainReductionDb[0].load(), engine.gainReductionDb[1].load());
    }
}

TEST_F (EngineFixture, MonoTouchesOnlyTheFirstChannelsState)
{
    prepareEngine (1);
    engine.gainReductionDb[1] = 7.0f;
    engine.smoothedReductionDb[1] = 6.0f;

    auto block = TestSignals::sine (1, blockSize, 220.0, sampleRate, 0.8f);
    engine.process (block, blockSize);

    EXPECT_GT (engine.gainReductionDb[0].load(), 0.0f);
    EXPECT_EQ (engine.gainReductionDb[1].load(), 7.0f);
    EXPECT_EQ (engine.smoothedReductionDb[1], 6.0f);
    EXPECT_EQ (engine.peakLevelDb[1], -120.0f);
}

// Outside the processor's contract, a unit used on its own must stay harmless.
TEST (ClipperEngine, IgnoresBlocksItWasNotPreparedFor)
{
    ClipperEngine unprepared;
    auto block = TestSignals::constant (2, 64, 0.5f);
    unprepared.process (block, 64);
    EXPECT_EQ (block.getSample (1, 63), 0.5f);

    ClipperEngine engine;
    engine.prepare (1, 64, 44100.0);

    for (auto [channels, length] : { std::pair { 2, 64 }, std::pair { 1, 65 }, std::pair { 1, 0 } })
    {
        auto wrongShape = TestSignals::constant (channels, length, 0.5f);
        engine.process (wrongShape, length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (wrongShape.getSample (ch, i), 0.5f);
    }
}

TEST (ClipperEngine, ProcessesBeforeAnyKneeIsSetAsAHardClipper)
{
    ClipperEngine engine;
    engine.prepare (1, 64, 44100.0);

    for (int i = 0; i < 100; ++i)
    {
        auto block = TestSignals::sine (1, 64, 500.0, 44100.0, 0.9f, i * 64);
        engine.process (block, 64);
        ASSERT_TRUE (allFinite (block));
    }

    EXPECT_EQ (engine.clipperCurve[6000].load(), 1.0f);
}

TEST_F (EngineFixture, EmptyBlockIsAsIfItNeverCame)
{
    ClipperEngine twin;
    twin.attackRatio = 1.3f;
    twin.peakFallPerSample = 650.0f / static_cast<float> (sampleRate);
    twin.kneeWidthDb = 0.52f;
    twin.kneeHalfWidthDb = 0.26f;
    twin.setClipperKnee (0.14f);
    twin.prepare (2, blockSize, sampleRate);
    twin.setLookAhead (10.0f);
    prepareEngine (2);

    for (auto* e : { &engine, &twin })
        e->setThreshold (-5.0f);

    for (int i = 0; i < 100; ++i)
    {
        auto a = TestSignals::sine (2, blockSize, 300.0, sampleRate, 0.7f, i * blockSize);
        auto b = a;
        juce::AudioBuffer<float> empty (2, 0);
        twin.process (empty, 0);
        engine.process (a, blockSize);
        twin.process (b, blockSize);

        for (int s = 0; s < blockSize; ++s)
            ASSERT_EQ (a.getSample (0, s), b.getSample (0, s));

        ASSERT_TRUE (std::isfinite (twin.levelMatcher.gainDb[0].load()));
    }
}

TEST (ClipperEngineMeter, ReleaseCoefficientFollowsTheRate)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        ClipperEngine engine;
        engine.prepare (1, 64, rate);
        EXPECT_NEAR (engine.meterReleaseCoeff, 1.0 - std::exp (-200.0 / rate), 1.0e-7) << rate;
    }
}

// Fed one sample per block without oversampling, the engine takes one detector
// step per call, so the published reduction can be followed step by step: it
// takes the smoothed value whenever it lies below it, and otherwise sits a
// fraction below the smoothed value (not below its own previous value).
TEST_F (EngineFixture, PublishedReductionTakesRisesAtOnceAndFallsJustBelowTheSmoothedValue)
{
    prepareEngine (1);
    engine.setThreshold (-3.0f);
    // A release faster than the meter's, so that the smoothed value falls
    // below the published one and the second rule shows.
    engine.setReleaseTime (0.5f);
    const float keep = 1.0f - engine.meterReleaseCoeff;
    juce::AudioBuffer<float> sample (1, 1);
    int taken = 0;
    int fallen = 0;

    for (int i = 0; i < 3000; ++i)
    {
        const float before = engine.gainReductionDb[0].load();
        sample.setSample (0, 0, i % 1000 < 200 ? 0.9f : 0.001f);
        engine.process (sample, 1);
        const float smoothed = engine.smoothedReductionDb[0];
        const float published = engine.gainReductionDb[0].load();

        if (before < smoothed)
        {
            ASSERT_EQ (published, smoothed) << i;
            ++taken;
        }
        else
        {
            ASSERT_FLOAT_EQ (published, smoothed * keep) << i;
            fallen += smoothed > 0.01f ? 1 : 0;
        }
    }

    EXPECT_GT (taken, 100);
    EXPECT_GT (fallen, 100);
}
