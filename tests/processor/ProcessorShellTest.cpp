/*
 * Checks the processor's host-facing shell and parameter wiring. This covers the twenty parameters
 * with their order, names, defaults, texts, linear ranges and steps, along with the state before
 * preparation, supported bus layouts and the single program. Band engines receive the master
 * threshold plus their band's offset. The two full-band stages receive the master scaled by 0.67
 * and ignore offsets. Bypass and solo flags follow their parameters both through change callbacks
 * and through the full read at preparation and on the first block.
 */
#include "ParameterIds.h"
#include "ProcessorFixture.h"

#include <vector>

namespace
{
// One expected parameter. defaultText is nullptr for the on/off parameters, whose text is not
// checked.
struct ParameterRow
{
    const char* id;
    const char* name;
    float defaultValue;
    const char* defaultText;
};

// Listed in the processor's order: eight band thresholds, the master threshold, softness, mix,
// bypass, then eight solos.
const ParameterRow parameterTable[] = {
    { "threshA", "Threshold A", -1.6f, "-1.6dB" }, { "threshB", "Threshold B", -1.0f, "-1.0dB" },
    { "threshC", "Threshold C", 0.8f, "0.8dB" },   { "threshD", "Threshold D", -0.5f, "-0.5dB" },
    { "threshE", "Threshold E", 0.0f, "0.0dB" },   { "threshF", "Threshold F", 0.8f, "0.8dB" },
    { "threshG", "Threshold G", 1.8f, "1.8dB" },   { "threshH", "Threshold H", 1.8f, "1.8dB" },
    { "threshold", "Threshold", -3.6f, "-3.6dB" }, { "softness", "Softness", 28.0f, "28%" },
    { "mix", "Mix", 25.0f, "25%" },                { "bypass", "Bypass", 0.0f, nullptr },
    { "soloA", "Solo A", 0.0f, nullptr },          { "soloB", "Solo B", 0.0f, nullptr },
    { "soloC", "Solo C", 0.0f, nullptr },          { "soloD", "Solo D", 0.0f, nullptr },
    { "soloE", "Solo E", 0.0f, nullptr },          { "soloF", "Solo F", 0.0f, nullptr },
    { "soloG", "Solo G", 0.0f, nullptr },          { "soloH", "Solo H", 0.0f, nullptr },
};

// One input and one output bus with the given sets, as a host would offer them.
juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet input, juce::AudioChannelSet output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST_F (ProcessorFixture, HasTwentyParametersInOrderWithTheirDefaultsAndTexts)
{
    const auto& list = processor->getParameters();
    ASSERT_EQ (list.size(), 20);

    for (int index = 0; index < 20; ++index)
    {
        const auto& row = parameterTable[index];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[index]);
        // The cast fails only for a parameter that is not ranged, and ASSERT stops before it is
        // used.
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        // Raw values are in real units such as -1.6 dB or 28 %, not normalised.
        EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue (row.id)->load(), row.defaultValue) << row.id;

        if (row.defaultText != nullptr)
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), row.defaultText) << row.id;
        }
    }
}

// Range ends go through getText: thresholds show one decimal with dB, percentages show whole
// numbers.
TEST_F (ProcessorFixture, ParameterTextsAtTheEndsOfTheirRanges)
{
    auto textAt = [this] (const char* id, float value) {
        auto* parameter = processor->parameters.getParameter (id);
        return parameter->getText (parameter->convertTo0to1 (value), 100);
    };

    EXPECT_EQ (textAt ("threshold", -9.0f), "-9.0dB");
    EXPECT_EQ (textAt ("threshold", 0.0f), "0.0dB");
    EXPECT_EQ (textAt ("threshC", 3.0f), "3.0dB");
    EXPECT_EQ (textAt ("mix", 0.0f), "0%");
    EXPECT_EQ (textAt ("mix", 100.0f), "100%");
}

// Before preparation: 44.1 kHz, two channels, a 4096 block size, slot length 1, configChanged set
// and prepared clear, unity applied gain, 0 dB auto gain and loudness at -20.
TEST_F (ProcessorFixture, FreshProcessorState)
{
    EXPECT_EQ (processor->getName(), "Tarvo");
    EXPECT_EQ (processor->sampleRate, 44100.0);
    EXPECT_EQ (processor->numChannels.load(), 2);
    EXPECT_EQ (processor->blockSize, 4096);
    EXPECT_EQ (processor->samplesPerTraceSlot, 1);
    EXPECT_EQ (processor->configChanged, 1);
    EXPECT_EQ (processor->prepared, 0);
    EXPECT_EQ (processor->appliedGain, 1.0f);
    EXPECT_EQ (processor->autoGainDb, 0.0f);
    EXPECT_EQ (processor->delayedInputLoudness.load(), -20.0f);
    EXPECT_EQ (processor->outputLoudness.load(), -20.0f);
    EXPECT_EQ (processor->bandMaxTrace[7][1199].load(), 0.0f);
    EXPECT_EQ (processor->bypass.load(), 0);
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_TRUE (processor->hasEditor());
}

// Only equal mono or stereo main buses pass, while mismatched, disabled, 5.1 and discrete
// two-channel sets fail. An extra mono input bus is accepted, but an LCR one is not.
TEST_F (ProcessorFixture, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));

    for (auto [input, output] : { std::pair { Set::mono(), Set::stereo() }, std::pair { Set::stereo(), Set::mono() },
                                  std::pair { Set::disabled(), Set::stereo() }, std::pair { Set::stereo(), Set::disabled() },
                                  std::pair { Set::create5point1(), Set::create5point1() },
                                  std::pair { Set::discreteChannels (2), Set::discreteChannels (2) } })
        EXPECT_FALSE (processor->isBusesLayoutSupported (layoutOf (input, output)))
            << input.getDescription() << " -> " << output.getDescription();

    auto withSidechain = layoutOf (Set::stereo(), Set::stereo());
    withSidechain.inputBuses.add (Set::mono());
    EXPECT_TRUE (processor->isBusesLayoutSupported (withSidechain));
    withSidechain.inputBuses.getReference (1) = Set::createLCR();
    EXPECT_FALSE (processor->isBusesLayoutSupported (withSidechain));
}

// Indices outside the single program give empty names, and selecting program 5 leaves program 0
// current.
TEST_F (ProcessorFixture, HasOneProgramNamedDefault)
{
    EXPECT_EQ (processor->getProgramName (0), "Default");

    for (int index : { -1, 100 })
        EXPECT_TRUE (processor->getProgramName (index).isEmpty());

    processor->setCurrentProgram (5);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getNumPrograms(), 1);
}

//==============================================================================
TEST_F (ProcessorFixture, FullReadTunesEveryEngine)
{
    prepare (44100.0);
    // The first band and the last two engines take 441 samples, 10 ms at 44.1 kHz; the other bands
    // shrink band by band to 97.
    const int lookAhead[] = { 441, 375, 326, 256, 212, 159, 119, 97, 441, 441 };

    for (int e = 0; e < TarvoAudioProcessor::numEngines; ++e)
    {
        const auto& engine = processor->engines[e];
        EXPECT_EQ (engine.lookAheadSamples, lookAhead[e]) << e;
        EXPECT_EQ (engine.osFactor, 2) << e;
        EXPECT_EQ (engine.attackRatio, 1.3f);
        EXPECT_EQ (engine.attackCoeff, engine.releaseCoeff) << e;
        EXPECT_FLOAT_EQ (engine.peakFallPerSample, 0.014739229f);
        EXPECT_FLOAT_EQ (engine.mix.load(), 0.25f);
        EXPECT_NEAR (engine.clipperCurve[6000].load(), 0.965f, 1.0e-6f);
    }

    // Engine 0's -5.2 is the master default -3.6 plus band A's -1.6. Engines 8 and 9 get -3.6 *
    // 0.67 = -2.412.
    EXPECT_NEAR (processor->engines[0].attackCoeff, 0.00087176f, 1.0e-7f);
    EXPECT_FLOAT_EQ (processor->engines[0].thresholdDb.load(), -5.2f);
    EXPECT_FLOAT_EQ (processor->engines[8].thresholdDb.load(), -3.6f * 0.67f);
    EXPECT_FLOAT_EQ (processor->engines[9].thresholdDb.load(), -3.6f * 0.67f);
    EXPECT_EQ (processor->controlsResetPending.load(), 1);
}

TEST_F (ProcessorFixture, ParameterChangesReachTheRightEngines)
{
    prepare (48000.0);

    // Worked example: a master of -9 gives engine 0 -10.6, engine 7 -7.2 and engine 8 -6.03.
    setParameter ("threshold", -9.0f);
    EXPECT_FLOAT_EQ (processor->engines[0].thresholdDb.load(), -9.0f - 1.6f);
    EXPECT_FLOAT_EQ (processor->engines[7].thresholdDb.load(), -9.0f + 1.8f);
    EXPECT_FLOAT_EQ (processor->engines[8].thresholdDb.load(), -9.0f * 0.67f);

    setParameter ("threshold", -3.6f);
    setParameter ("threshC", 3.0f);
    // The sum -3.6 + 3.0 in float lands only near -0.6, hence NEAR. Engine 3 keeps its own offset
    // and gets -4.1.
    EXPECT_NEAR (processor->engines[2].thresholdDb.load(), -0.6f, 1.0e-5f);
    EXPECT_FLOAT_EQ (processor->engines[3].thresholdDb.load(), -3.6f - 0.5f);
    EXPECT_FLOAT_EQ (processor->engines[8].thresholdDb.load(), -3.6f * 0.67f);

    setParameter ("softness", 100.0f);
    setParameter ("mix", 100.0f);

    for (const auto& engine : processor->engines)
    {
        // At full softness the curve value at index 6000 falls from 0.965, its value at 28 %, to
        // 0.875. Mix at 100 % reaches every engine as 1.0.
        EXPECT_FLOAT_EQ (engine.clipperCurve[6000].load(), 0.875f);
        EXPECT_EQ (engine.mix.load(), 1.0f);
    }

    setParameter ("bypass", 1.0f);
    setParameter ("soloH", 1.0f);
    EXPECT_EQ (processor->bypass.load(), 1);
    EXPECT_EQ (processor->solo[7].load(), 1);
    EXPECT_EQ (processor->solo[6].load(), 0);
}

// Ids must match exactly. Wrong case, an out-of-range letter, a truncated, empty or misspelt id
// leaves engine 0 at -5.2 dB with mix 0.25.
TEST_F (ProcessorFixture, UnknownIdsChangeNothing)
{
    prepare();

    for (const char* id : { "Threshold", "threshI", "thresh", "", "soloa", "mixx" })
        processor->parameterChanged (id, -12.0f);

    EXPECT_FLOAT_EQ (processor->engines[0].thresholdDb.load(), -5.2f);
    EXPECT_FLOAT_EQ (processor->engines[0].mix.load(), 0.25f);
    EXPECT_EQ (processor->bypass.load(), 0);
}

// parameterChanged acts before prepareToPlay: the flags update, and 50 % mix reaches engine 9 as
// 0.5.
TEST_F (ProcessorFixture, ChangesBeforeTheFirstPreparationReachTheHandler)
{
    setParameter ("bypass", 1.0f);
    setParameter ("soloB", 1.0f);
    setParameter ("mix", 50.0f);
    EXPECT_EQ (processor->bypass.load(), 1);
    EXPECT_EQ (processor->solo[1].load(), 1);
    EXPECT_EQ (processor->engines[9].mix.load(), 0.5f);
}

TEST_F (ProcessorFixture, FreshFlagsCountersAndTracesAreAtRest)
{
    EXPECT_EQ (processor->layoutChanged.load(), 0);
    EXPECT_EQ (processor->controlsResetPending.load(), 0);
    EXPECT_EQ (processor->parametersLoaded, 0);
    EXPECT_EQ (processor->traceWriteIndex.load(), 0);
    EXPECT_EQ (processor->traceSampleCount, 0);
    EXPECT_EQ (processor->totalLatency, 0);
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->loudnessDelayBlocks, 0.0f);

    for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
        EXPECT_EQ (processor->solo[band].load(), 0) << band;

    for (const float delay : processor->crossoverDelays)
        EXPECT_EQ (delay, 0.0f);

    int writtenSlots = 0;

    for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
        for (int slot = 0; slot < TarvoAudioProcessor::traceSlots; ++slot)
            writtenSlots += processor->bandMaxTrace[band][slot].load() != 0.0f || processor->bandMinTrace[band][slot].load() != 0.0f;

    // A slot counts as written if either its max or its min differs from 0.
    EXPECT_EQ (writtenSlots, 0);

    // The constructor hands the engines no setting; the first preparation does.
    for (const auto& engine : processor->engines)
    {
        EXPECT_EQ (engine.thresholdDb.load(), 0.0f);
        EXPECT_EQ (engine.mix.load(), 1.0f);
    }
}

// Every range must be linear, with skew 1 and no symmetric skew. The row count must equal the
// processor's parameter count so that none goes unchecked.
TEST_F (ProcessorFixture, EveryParameterHasItsLinearRangeAndStep)
{
    struct RangeRow
    {
        const char* id;
        float start, end, interval;
    };

    std::vector<RangeRow> rows;

    for (const char* id : ParameterIds::bandThresholds)
        rows.push_back ({ id, -3.0f, 3.0f, 0.1f });

    rows.push_back ({ "threshold", -9.0f, 0.0f, 0.1f });
    rows.push_back ({ "softness", 0.0f, 100.0f, 1.0f });
    rows.push_back ({ "mix", 0.0f, 100.0f, 1.0f });
    rows.push_back ({ "bypass", 0.0f, 1.0f, 1.0f });

    for (const char* id : ParameterIds::solos)
        rows.push_back ({ id, 0.0f, 1.0f, 1.0f });

    ASSERT_EQ (rows.size(), static_cast<size_t> (processor->getParameters().size()));

    for (const auto& row : rows)
    {
        const auto& range = processor->parameters.getParameter (row.id)->getNormalisableRange();
        EXPECT_EQ (range.start, row.start) << row.id;
        EXPECT_EQ (range.end, row.end) << row.id;
        EXPECT_EQ (range.interval, row.interval) << row.id;
        EXPECT_EQ (range.skew, 1.0f) << row.id;
        EXPECT_FALSE (range.symmetricSkew) << row.id;
    }

    // A host value between two steps lands on the nearer one.
    setParameter ("threshold", -4.56f);
    // -4.56 snaps to -4.6 on the 0.1 grid, and 40.4 snaps to 40 on the whole-percent grid.
    EXPECT_NEAR (processor->parameters.getRawParameterValue ("threshold")->load(), -4.6f, 1.0e-5f);
    setParameter ("softness", 40.4f);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("softness")->load(), 40.0f);
}

TEST_F (ProcessorFixture, MasterThresholdReachesBothFullBandStagesAndBandOffsetsNeither)
{
    prepare();
    auto raw = [this] (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); };

    for (const float threshold : { -9.0f, -4.5f, 0.0f, -3.6f })
    {
        setParameter ("threshold", threshold);
        const float master = raw ("threshold");
        EXPECT_FLOAT_EQ (processor->engines[TarvoAudioProcessor::inputStage].thresholdDb.load(), master * 0.67f) << threshold;
        EXPECT_FLOAT_EQ (processor->engines[TarvoAudioProcessor::outputStage].thresholdDb.load(), master * 0.67f) << threshold;

        for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
            EXPECT_FLOAT_EQ (processor->engines[band].thresholdDb.load(), master + raw (ParameterIds::bandThresholds[band]))
                << threshold << ", band " << band;
    }

    // Every band offset at its 3 dB maximum must still leave both full-band stages at -3.6 * 0.67
    // = -2.412.
    for (const char* id : ParameterIds::bandThresholds)
        setParameter (id, 3.0f);

    EXPECT_FLOAT_EQ (processor->engines[TarvoAudioProcessor::inputStage].thresholdDb.load(), -3.6f * 0.67f);
    EXPECT_FLOAT_EQ (processor->engines[TarvoAudioProcessor::outputStage].thresholdDb.load(), -3.6f * 0.67f);
}

// The flipped pass inverts bypass and each solo, so a read that only sets flags or only clears
// them fails one of the passes.
TEST_F (ProcessorFixture, FullReadTakesBypassAndEverySoloFromTheParameters)
{
    prepare();
    const int soloed[] = { 1, 0, 1, 0, 0, 1, 0, 1 };

    // Twice, the second time with every value turned over.
    for (const int flip : { 0, 1 })
    {
        setParameter ("bypass", static_cast<float> (1 - flip));

        for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
            setParameter (ParameterIds::solos[band], static_cast<float> (soloed[band] ^ flip));

        // Flags that disagree with the parameters, so that only the read can mend them.
        processor->bypass = flip;

        for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
            processor->solo[band] = 1 - (soloed[band] ^ flip);

        // This must copy bypass and every solo from the parameters, overriding the conflicting
        // flags set just above.
        processor->updateParameters();
        EXPECT_EQ (processor->bypass.load(), 1 - flip);

        for (int band = 0; band < TarvoAudioProcessor::numBands; ++band)
            EXPECT_EQ (processor->solo[band].load(), soloed[band] ^ flip) << "band " << band << ", flip " << flip;
    }
}

// Preparation arms controlsResetPending without setting parametersLoaded. The first block then
// sets parametersLoaded and arms the flag again, and later blocks leave it alone. A later
// preparation arms it once more, but the next block does not read again, since parametersLoaded
// stays 1.
TEST_F (ProcessorFixture, OnlyTheFirstBlockAfterConstructionReadsEveryParameterAgain)
{
    prepare();
    EXPECT_EQ (processor->controlsResetPending.load(), 1) << "the preparation's read";
    EXPECT_EQ (processor->parametersLoaded, 0);

    auto runBlock = [this] {
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        process (block);
    };

    processor->controlsResetPending = 0;
    runBlock();
    EXPECT_EQ (processor->parametersLoaded, 1);
    EXPECT_EQ (processor->controlsResetPending.load(), 1) << "the first block's read";

    processor->controlsResetPending = 0;
    runBlock();
    EXPECT_EQ (processor->controlsResetPending.load(), 0);

    prepare (48000.0);
    EXPECT_EQ (processor->controlsResetPending.load(), 1);
    processor->controlsResetPending = 0;
    runBlock();
    EXPECT_EQ (processor->controlsResetPending.load(), 0) << "a preparation does not re-arm the block's read";
    EXPECT_EQ (processor->parametersLoaded, 1);
}
