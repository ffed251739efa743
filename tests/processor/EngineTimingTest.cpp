/*
 * Checks how ClipperEngine turns the sample rate, the oversampling request and a 10 ms look-ahead
 * into delays and smoothing coefficients. A table of rates fixes osFactor, look-ahead and latency
 * after prepare, setLookAhead and updateOversampling. An impulse test confirms the signal appears
 * at the reported latency. Two coefficient tests cover the smoothing floor and the release time
 * that rebuilding oversampling sets.
 */
#include "EngineFixture.h"
#include "TestSignals.h"

namespace
{
struct TimingCase
{
    double sampleRate;
    int osRequested;
    int osFactor;
    int lookAheadSamples;
    int latencySamples;
};

class EngineTiming : public ::testing::TestWithParam<TimingCase>
{
};
} // namespace

TEST_P (EngineTiming, LookAheadAndLatencyFollowTheRate)
{
    const auto& expected = GetParam();
    ClipperEngine engine;
    engine.osRequested = expected.osRequested;
    engine.prepare (2, 512, expected.sampleRate);
    engine.setLookAhead (10.0f);
    engine.updateOversampling();

    EXPECT_EQ (engine.osFactor, expected.osFactor);
    EXPECT_EQ (engine.lookAheadSamples, expected.lookAheadSamples);
    EXPECT_EQ (engine.latencySamples, expected.latencySamples);
}

// Look-ahead is 10 ms in samples, 441 at 44100 Hz; with a factor of 2 the latency adds 49 samples,
// giving 490. The factor is 2 at 59999 Hz (600 + 49 = 649) but 1 from 60000 Hz, even when
// requested.
INSTANTIATE_TEST_SUITE_P (Rates, EngineTiming,
                          ::testing::Values (TimingCase { 44100.0, 1, 2, 441, 490 }, TimingCase { 48000.0, 1, 2, 480, 529 },
                                             TimingCase { 59999.0, 1, 2, 600, 649 }, TimingCase { 60000.0, 1, 1, 600, 600 },
                                             TimingCase { 96000.0, 1, 1, 960, 960 }, TimingCase { 44100.0, 0, 1, 441, 441 },
                                             TimingCase { 48000.0, 0, 1, 480, 480 }));

// The latency the engine reports is where an impulse comes out, oversampling
// filters included.
TEST_F (EngineFixture, ImpulseComesOutAtTheReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        prepareEngine (1, true, rate);
        engine.mix = 0.0f;
        const int latency = engine.latencySamples;

        // Eight blocks, 2048 samples, leave room for the largest latency here, 960 samples at
        // 96000 Hz.
        juce::AudioBuffer<float> signal (1, blockSize * 8);
        signal.clear();
        signal.setSample (0, 0, 1.0f);
        int peakAt = -1;
        float peak = 0.0f;

        TestSignals::inBlocks (signal, blockSize, [&] (juce::AudioBuffer<float>& block, int start) {
            engine.process (block, blockSize);

            for (int i = 0; i < blockSize; ++i)
                if (std::abs (block.getSample (0, i)) > peak)
                {
                    peak = std::abs (block.getSample (0, i));
                    peakAt = start + i;
                }
        });

        EXPECT_EQ (peakAt, latency) << rate;
    }
}

TEST (EngineTimingCoefficients, TimesBelowAHundredthOfAMillisecondDoNotSmooth)
{
    ClipperEngine engine;
    engine.prepare (1, 64, 44100.0);
    // 0.0009 of the 10 ms look-ahead is 0.009 ms, under the hundredth-of-a-millisecond floor, so
    // attackCoeff is exactly 1; a release ratio of 2 still smooths.
    engine.attackRatio = 0.0009f;
    engine.releaseRatio = 2.0f;
    engine.setLookAhead (10.0f);
    EXPECT_EQ (engine.attackCoeff, 1.0f);
    EXPECT_LT (engine.releaseCoeff, 1.0f);

    engine.setReleaseTime (0.005f);
    EXPECT_EQ (engine.releaseCoeff, 1.0f);

    engine.setReleaseTime (1.0f);
    // 1 ms at 44100 Hz spans 44.1 samples, so the coefficient is 1 - exp(-1 / 44.1).
    EXPECT_NEAR (engine.releaseCoeff, 1.0f - std::exp (-1.0f / 44.1f), 1.0e-6f);
}

TEST (EngineTimingCoefficients, OversamplingRebuildReplacesTheReleaseTime)
{
    ClipperEngine engine;
    engine.osRequested = 1;
    engine.prepare (1, 64, 44100.0);
    engine.releaseRatio = 3.0f;
    engine.setLookAhead (2.0f);
    engine.setReleaseTime (50.0f);
    engine.updateOversampling();

    // The release becomes releaseRatio times the look-ahead, 3 × 2 ms = 6 ms, replacing the 50 ms
    // set before. The coefficient then counts 6 × 44.1 × 2 samples at the doubled rate.
    EXPECT_EQ (engine.releaseMs, 6.0f);
    EXPECT_NEAR (engine.releaseCoeff, 1.0f - std::exp (-1.0f / (6.0f * 44.1f * 2.0f)), 1.0e-6f);
    EXPECT_EQ (engine.oversamplingLatency, 49.0f);
}
