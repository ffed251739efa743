/*
 * Checks what prepareToPlay derives from the rate and block size, and when it leaves things
 * untouched. A parameterised suite compares latency, per-band alignment delays, trace slot length
 * and the loudness delay in blocks against fixed tables for three rates. Further tests cover slot
 * lengths at other rates, the early return on an unchanged configuration, mono preparation, state
 * kept across a rate change, and rates that single precision rounds.
 */
#include "ProcessorFixture.h"

namespace
{
// Expected results of one preparation at a given rate with a 512-sample block.
struct LatencyCase
{
    double sampleRate;
    int totalLatency;
    // alignment[k] is the delay of band k + 1; band A, index 0, is not checked.
    std::array<int, 7> alignment; // bands B to H
    int samplesPerTraceSlot;
};

class ProcessorLatency : public ProcessorFixture, public ::testing::WithParamInterface<LatencyCase>
{
};
} // namespace

TEST_P (ProcessorLatency, AlignsBandsAndReportsTheChainsLatency)
{
    const auto& expected = GetParam();
    prepare (expected.sampleRate, 512);

    EXPECT_EQ (processor->totalLatency, expected.totalLatency);
    EXPECT_EQ (processor->getLatencySamples(), expected.totalLatency);
    EXPECT_EQ (processor->samplesPerTraceSlot, expected.samplesPerTraceSlot);
    // The loudness delay is the latency counted in blocks, for example 2414 / 512 = 4.71484375 at
    // 44.1 kHz.
    EXPECT_FLOAT_EQ (processor->loudnessDelayBlocks, static_cast<float> (expected.totalLatency) / 512.0f);

    for (int band = 1; band < TarvoAudioProcessor::numBands; ++band)
        EXPECT_EQ (processor->bandDelays[band].getDelay(), static_cast<float> (expected.alignment[static_cast<size_t> (band - 1)]))
            << band;
}

// Latency and alignment delays grow with the rate. At 96 kHz each alignment is about twice its 48
// kHz value, such as 144 against 72.
INSTANTIATE_TEST_SUITE_P (Rates, ProcessorLatency,
                          ::testing::Values (LatencyCase { 44100.0, 2414, { 66, 115, 185, 229, 282, 322, 344 }, 4 },
                                             LatencyCase { 48000.0, 2616, { 72, 125, 202, 250, 307, 350, 374 }, 5 },
                                             LatencyCase { 96000.0, 4936, { 144, 250, 403, 499, 614, 701, 749 }, 9 }));

TEST (TraceSlotLength, FollowsTheRate)
{
    for (auto [rate, slot] : { std::pair { 22050.0, 2 }, std::pair { 32000.0, 3 }, std::pair { 88200.0, 8 },
                               std::pair { 176400.0, 15 }, std::pair { 192000.0, 17 } })
    {
        TarvoAudioProcessor processor;
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.samplesPerTraceSlot, slot) << rate;
    }
}

// After releaseResources, preparing again with the same rate and block size must leave both flags
// at 0. Only the change to 256 sets them, resizes dryBuffer and recomputes the loudness delay as
// 2616 / 256 = 10.21875.
TEST_F (ProcessorFixture, RepeatedPreparationWithTheSameConfigurationReturnsAtOnce)
{
    prepare (48000.0, 512);
    // The flags are cleared by hand so that only the later calls can set them.
    processor->layoutChanged = 0;
    processor->controlsResetPending = 0;
    processor->engines[0].smoothedReductionDb[0] = 2.0f;
    processor->releaseResources();

    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->layoutChanged.load(), 0);
    EXPECT_EQ (processor->controlsResetPending.load(), 0);

    processor->prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor->layoutChanged.load(), 1);
    EXPECT_EQ (processor->controlsResetPending.load(), 1);
    EXPECT_EQ (processor->dryBuffer.getNumSamples(), 256);
    EXPECT_FLOAT_EQ (processor->loudnessDelayBlocks, 2616.0f / 256.0f);
}

TEST_F (ProcessorFixture, MonoPreparesEveryStageForOneChannel)
{
    prepare (44100.0, 512, 1);
    EXPECT_EQ (processor->numChannels.load(), 1);
    EXPECT_EQ (processor->dryBuffer.getNumChannels(), 1);
    EXPECT_EQ (processor->bandBuffers[3].getNumChannels(), 1);
    EXPECT_EQ (processor->inputMeter.numChannels, 1);

    for (const auto& engine : processor->engines)
        EXPECT_EQ (engine.numChannels.load(), 1);
}

// A rate change must keep auto gain, trace contents and the trace index rather than resetting
// them.
TEST_F (ProcessorFixture, PreparingAtANewRateKeepsTracesAndGain)
{
    prepare (44100.0);
    processor->autoGainDb = 2.5f;
    processor->bandMaxTrace[2][10] = 0.4f;
    processor->traceWriteIndex = 17;

    prepare (48000.0);
    EXPECT_EQ (processor->autoGainDb, 2.5f);
    EXPECT_EQ (processor->bandMaxTrace[2][10].load(), 0.4f);
    EXPECT_EQ (processor->traceWriteIndex.load(), 17);
}

// The rate is kept in single precision; one that single precision cannot hold
// must still compare equal to itself on the next call.
TEST_F (ProcessorFixture, RateThatSinglePrecisionCannotHoldPreparesOnlyOnce)
{
    // Each of these rates rounds when stored as a float. A second call with the same double must
    // still count as unchanged, and sampleRate must hold the rounded value.
    for (double rate : { 44100.1, 48000.000001, 88199.99 })
    {
        prepare (rate, 512);
        processor->layoutChanged = 0;
        processor->controlsResetPending = 0;

        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (processor->layoutChanged.load(), 0) << rate;
        EXPECT_EQ (processor->controlsResetPending.load(), 0) << rate;
        EXPECT_EQ (processor->sampleRate, static_cast<double> (static_cast<float> (rate))) << rate;
    }
}
