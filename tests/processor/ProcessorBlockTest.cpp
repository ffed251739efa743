/*
 * Checks the processor's behaviour block by block at its prepared size of 512 samples: bypass as a
 * pure latency delay, solo handling, the min/max trace slots, recovery from non-finite or huge
 * input, empty and oversized blocks, unexpected channel counts, and processing before any
 * preparation. Noise from a seeded juce::Random gives repeatable input. render feeds that input
 * through processBlock in consecutive blocks and stitches the results together. makePrepared
 * builds a second processor prepared the same way, so two runs can be compared sample for sample.
 */
#include "ProcessorFixture.h"
#include "TestSignals.h"

#include <cmath>

namespace
{
constexpr int blockSize = 512;

// Fills every channel with uniform noise in [-amplitude, amplitude]. The same seed always yields
// the same buffer, so two processors fed one input can be compared exactly.
juce::AudioBuffer<float> noise (int numChannels, int numSamples, int seed, float amplitude = 0.5f)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

// Runs a whole signal through in blocks and returns the output.
juce::AudioBuffer<float> render (TarvoAudioProcessor& processor, const juce::AudioBuffer<float>& input, int block = blockSize)
{
    // Each processed chunk is copied in at the offset inBlocks reports, so the result is the whole
    // signal as the processor emitted it.
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    juce::MidiBuffer midi;

    TestSignals::inBlocks (input, block, [&] (juce::AudioBuffer<float>& chunk, int start) {
        // One processor handles every chunk, so filter, delay and loudness state carry from block
        // to block as they would in a host.
        processor.processBlock (chunk, midi);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, start, chunk, ch, 0, chunk.getNumSamples());
    });

    return output;
}

class BlockProcessing : public ProcessorFixture
{
protected:
    void SetUp() override { prepare (44100.0, blockSize); }

    // prepare only acts on the member processor, so the new one is swapped in, prepared and
    // swapped back out. The result is a second processor prepared exactly like the fixture's.
    // Parameters already set on the fixture's processor are not copied to it.
    std::unique_ptr<TarvoAudioProcessor> makePrepared()
    {
        auto other = std::make_unique<TarvoAudioProcessor>();
        std::swap (processor, other);
        prepare (44100.0, blockSize);
        std::swap (processor, other);
        return other;
    }
};
} // namespace

TEST_F (BlockProcessing, BypassIsTheInputDelayedByTheLatency)
{
    setParameter ("bypass", 1.0f);
    const auto input = noise (2, 44100, 1);
    const auto output = render (*processor, input);
    const int latency = processor->totalLatency;
    // At 44.1 kHz the chain reports 2414 samples of latency, the value the preparation suite also
    // expects.
    ASSERT_EQ (latency, 2414);

    // Bypass must be bit-exact. The first 2414 samples are silence, and from then on sample i
    // equals input sample i - 2414. With one second of input, that leaves 41686 delayed samples to
    // compare.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency)) << i;

    EXPECT_GT (processor->outputLoudness.load(), -100.0f) << "the processed signal is still measured";
}

TEST_F (BlockProcessing, AllBandsSoloedIsTheSameAsNoneSoloed)
{
    // Only the copy has its solos switched on. Ids are built from 'A' upward, so band 0 gets
    // soloA.
    auto allSoloed = makePrepared();

    for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
        allSoloed->parameters.getParameter (juce::String ("solo") + juce::String::charToString ('A' + band))->setValueNotifyingHost (1.0f);

    const auto input = noise (2, 44100, 2);
    // Soloing every band must give the same output and auto gain as soloing none. The gain must
    // also have moved from 0 dB, so the gain stage is really exercised.
    EXPECT_EQ (largestDifference (render (*processor, input), render (*allSoloed, input)), 0.0f);
    EXPECT_EQ (processor->autoGainDb, allSoloed->autoGainDb);
    EXPECT_NE (processor->autoGainDb, 0.0f);
}

TEST_F (BlockProcessing, OneSoloedBandSkipsTheOutputStageAndHoldsTheGain)
{
    // A known gain is seeded so the test can show that a single solo freezes it instead of
    // recomputing it.
    processor->autoGainDb = 1.0f;
    setParameter ("soloC", 1.0f);
    const auto output = render (*processor, noise (2, 44100, 3));

    EXPECT_EQ (processor->autoGainDb, 1.0f);
    // A -120 dB peak means the output stage never ran during the solo, yet the soloed band still
    // reaches the output.
    EXPECT_EQ (processor->engines[TarvoAudioProcessor::outputStage].peakLevelDb[0], -120.0f);
    EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f);
}

TEST_F (BlockProcessing, TraceSlotsFillAndTheIndexWraps)
{
    prepare (48000.0, blockSize);
    const auto input = noise (2, blockSize, 4);
    juce::MidiBuffer midi;

    // Worked example: after block 17 the index is 512 * 17 / 7 = 1243 in integer division, wrapped
    // to 43. Thirty blocks take it to 2194 wrapped to 994, so every one of the 1200 slots has been
    // entered.
    for (int block = 1; block <= 30; ++block)
    {
        auto chunk = input;
        processor->processBlock (chunk, midi);
        // A slot takes seven samples at 48 kHz.
        ASSERT_EQ (processor->traceWriteIndex.load(), (blockSize * block / 7) % 1200) << block;
    }

    for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
        for (int slot = 0; slot < 1200; ++slot)
        {
            // The processor starts each slot at -0.75 max and 0.75 min when the index moves onto
            // it. These bounds therefore hold for every written slot, whatever the band signal.
            ASSERT_GE (processor->bandMaxTrace[band][slot].load(), -0.75f);
            ASSERT_LE (processor->bandMinTrace[band][slot].load(), 0.75f);
        }
}

// Each slot holds the extremes of its samples of channel 0 of every band,
// sample by sample as the slot rule says, whatever the block lengths; the
// slot in progress carries over from block to block and from the old rate.
TEST_F (BlockProcessing, TraceSlotsHoldTheExtremesOfTheirSamples)
{
    processor->traceSampleCount = 9; // more than the slot length after a rate change
    // These start at zero like the processor's untouched traces, because the slot in progress at
    // the start was never reset by the processor.
    float expectedMax[TarvoAudioProcessor::numBands][TarvoAudioProcessor::traceSlots] {};
    float expectedMin[TarvoAudioProcessor::numBands][TarvoAudioProcessor::traceSlots] {};
    int index = processor->traceWriteIndex.load();
    int count = processor->traceSampleCount;
    const auto input = noise (2, 20000, 8, 1.5f);
    juce::Random lengths (6);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples();)
    {
        // A seeded generator picks block lengths from 1 to 512, with the last one clipped to the
        // samples left. Slot boundaries therefore fall at arbitrary points inside blocks.
        const int length = std::min (1 + lengths.nextInt (blockSize), input.getNumSamples() - start);
        juce::AudioBuffer<float> chunk (2, length);

        for (int ch = 0; ch < 2; ++ch)
            chunk.copyFrom (ch, 0, input, ch, start, length);

        processor->processBlock (chunk, midi);
        start += length;

        for (int i = 0; i < length; ++i)
        {
            for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
            {
                // After processBlock, bandBuffers still hold this block's band signals, so channel
                // 0 sample i is what the trace recorded.
                const float sample = processor->bandBuffers[band].getSample (0, i);
                expectedMax[band][index] = std::max (expectedMax[band][index], sample);
                expectedMin[band][index] = std::min (expectedMin[band][index], sample);
            }

            // This mirrors the slot rule: a sample is recorded first, then the slot closes if the
            // count before incrementing exceeds samplesPerTraceSlot. With 4 at 44.1 kHz, counts 0
            // to 5 stay in one slot, six samples. The preset count of 9 closes the slot in
            // progress on the very first sample.
            if (count++ > processor->samplesPerTraceSlot)
            {
                index = (index + 1) % TarvoAudioProcessor::traceSlots;
                count = 0;

                for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
                {
                    expectedMax[band][index] = -0.75f;
                    expectedMin[band][index] = 0.75f;
                }
            }
        }
    }

    // Index and count must both match after the last block, which shows the unfinished slot
    // carries across block boundaries.
    EXPECT_EQ (processor->traceWriteIndex.load(), index);
    EXPECT_EQ (processor->traceSampleCount, count);

    for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
        for (int slot = 0; slot < TarvoAudioProcessor::traceSlots; ++slot)
        {
            ASSERT_EQ (processor->bandMaxTrace[band][slot].load(), expectedMax[band][slot]) << band << " " << slot;
            ASSERT_EQ (processor->bandMinTrace[band][slot].load(), expectedMin[band][slot]) << band << " " << slot;
        }
}

TEST_F (BlockProcessing, NonFiniteInputLeavesNoTrace)
{
    auto reference = makePrepared();
    // Six seconds of input leaves two seconds after the four-second mark for comparing the clean
    // and faulty runs.
    auto input = noise (2, 44100 * 6, 5, 0.3f);
    auto faulty = input;

    // Sixty-four samples from 1000 are replaced. Channel 0 gets NaN throughout; channel 1 gets
    // +inf on even indices and -inf on odd ones.
    for (int i = 1000; i < 1064; ++i)
    {
        faulty.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        faulty.setSample (1, i, i % 2 == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    }

    const auto clean = render (*reference, input);
    const auto recovered = render (*processor, faulty);

    ASSERT_TRUE (allFinite (recovered));
    EXPECT_TRUE (std::isfinite (processor->autoGainDb));
    // Once the three-second loudness window and the latency have passed, only
    // the slow gains may still differ a little.
    EXPECT_LT (largestDifference (clean, recovered, 44100 * 4), 2.0e-3f);
}

TEST_F (BlockProcessing, HugeInputStaysFinite)
{
    auto input = noise (2, 44100, 6);
    // Both values are finite floats, the second close to the largest float. Squaring either one
    // overflows single precision, yet output, loudness and auto gain must all stay finite.
    input.setSample (0, 100, 1.0e30f);
    input.setSample (1, 200, -3.0e38f);
    const auto output = render (*processor, input);
    EXPECT_TRUE (allFinite (output));
    EXPECT_TRUE (std::isfinite (processor->outputLoudness.load()));
    EXPECT_TRUE (std::isfinite (processor->autoGainDb));
}

TEST_F (BlockProcessing, EmptyBlockKeepsTheGainFiniteAndWithinLimits)
{
    juce::MidiBuffer midi;

    for (int i = 0; i < 20; ++i)
    {
        auto chunk = noise (2, blockSize, 10 + i);
        processor->processBlock (chunk, midi);
        // A zero-length block follows each full one. After every pair the auto gain must stay
        // finite and between -3 and 9 dB.
        juce::AudioBuffer<float> empty (2, 0);
        processor->processBlock (empty, midi);
        ASSERT_TRUE (std::isfinite (processor->autoGainDb));
        ASSERT_GE (processor->autoGainDb, -3.0f);
        ASSERT_LE (processor->autoGainDb, 9.0f);
    }
}

TEST_F (BlockProcessing, BlockLongerThanPreparedIsProcessedInSlices)
{
    auto reference = makePrepared();
    // 3 * 512 + 100 = 1636 samples go in one call, more than the 512 prepared. The reference gets
    // the same signal as blocks of 512, 512, 512 and 100, and the outputs must match exactly.
    const auto input = noise (2, 3 * blockSize + 100, 7);

    auto longBlock = input;
    juce::MidiBuffer midi;
    processor->processBlock (longBlock, midi);

    auto sliced = render (*reference, input);
    EXPECT_EQ (largestDifference (longBlock, sliced), 0.0f);
}

TEST_F (BlockProcessing, ChannelCountOtherThanPreparedStaysInBounds)
{
    juce::MidiBuffer midi;
    // A mono buffer sent to a processor prepared for stereo must come back fully silenced.
    auto tooFew = noise (1, blockSize, 8);
    processor->processBlock (tooFew, midi);
    EXPECT_EQ (tooFew.getMagnitude (0, blockSize), 0.0f);

    auto tooMany = noise (3, blockSize, 9);
    processor->processBlock (tooMany, midi);
    // With three channels, the third one beyond the prepared two is zeroed and everything else
    // stays finite.
    EXPECT_EQ (tooMany.getMagnitude (2, 0, blockSize), 0.0f);
    EXPECT_TRUE (allFinite (tooMany));
}

// Without the fixture, this processor is never prepared, so processBlock must clear the block
// instead of running its stages.
TEST (UnpreparedProcessor, BlockIsSilencedWithoutTouchingUnpreparedStages)
{
    TarvoAudioProcessor processor;
    auto block = noise (2, 256, 11);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
}
