#include "TarvoAudioProcessor.h"

#include "TarvoAudioProcessorEditor.h"

#include "AutomaticGain.h"
#include "BufferCopy.h"
#include "CrossoverFilters.h"
#include "JointDetector.h"
#include "ParameterIds.h"
#include "SavedStateReader.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Tuning of engines 0 to 7 (bands A to H), 8 (input stage) and 9 (output stage).
constexpr float lookAheadMs[] = { 10.0f, 8.5f, 7.4f, 5.8f, 4.8f, 3.6f, 2.7f, 2.2f, 10.0f, 10.0f };
constexpr float kneeWidthsDb[] = { 0.52f, 0.46f, 0.41f, 0.36f, 0.31f, 0.27f, 0.24f, 0.19f, 0.30f, 0.30f };
constexpr float kneeHalfWidthsDb[] = { 0.26f, 0.23f, 0.205f, 0.18f, 0.155f, 0.135f, 0.12f, 0.095f, 0.15f, 0.15f };

// The full-band stages follow the master threshold, scaled down.
constexpr float fullBandThresholdScale = 0.67f;

// The saved state is the parameter tree's XML with a version attribute on its
// root, counted up whenever the layout of the state changes.
constexpr int stateVersion = 1;

// A real signal never comes near this; beyond it a sample's square would
// make the meters' sums lose every other value.
constexpr float largestInputMagnitude = 1.0e6f;

static_assert (std::size (ParameterIds::all) == TarvoAudioProcessor::numParameters);

int parameterIndex (const char* id)
{
    for (int index = 0; index < TarvoAudioProcessor::numParameters; ++index)
        if (std::strcmp (id, ParameterIds::all[index]) == 0)
            return index;

    return -1;
}

// Slot order of the crossover tree: 950 Hz splits the spectrum in two,
// 150 and 4100 Hz the halves, 73, 450, 2200 and 7700 Hz the quarters.
enum CrossoverSlot
{
    slot950 = 0,
    slot4100 = 1,
    slot150 = 2,
    slot7700 = 3,
    slot2200 = 4,
    slot450 = 5,
    slot73 = 6
};

juce::String decibelText (float value, int)
{
    return juce::String (value, 1) + "dB";
}

juce::String percentText (float value, int)
{
    return juce::String (value, 0) + "%";
}

std::unique_ptr<juce::RangedAudioParameter> makeFloat (const char* id, const char* name, float start, float end,
                                                       float interval, float defaultValue,
                                                       juce::String (*toText) (float, int))
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                        juce::NormalisableRange<float> (start, end, interval),
                                                        defaultValue, juce::String(),
                                                        juce::AudioProcessorParameter::genericParameter, toText);
}

// Non-finite samples read as silence and absurd magnitudes are limited, so no
// meter, filter or gain can be left at NaN or infinity by a faulty input.
void sanitise (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-largestInputMagnitude, largestInputMagnitude, samples[i])
                                                    : 0.0f;
    }
}
} // namespace

TarvoAudioProcessor::TarvoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      dryDelay (32768),
      inputLoudnessDelay (150),
      parameters (*this, nullptr, SavedStateReader::rootTag, createParameterLayout())
{
    for (int index = 0; index < numParameters; ++index)
    {
        parameters.addParameterListener (ParameterIds::all[index], this);
        lastFiniteValues[index].store (parameters.getRawParameterValue (ParameterIds::all[index])->load (relaxed), relaxed);
    }
}

TarvoAudioProcessor::~TarvoAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout TarvoAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    const char* const bandNames[] = { "Threshold A", "Threshold B", "Threshold C", "Threshold D",
                                      "Threshold E", "Threshold F", "Threshold G", "Threshold H" };
    const float bandDefaults[] = { -1.6f, -1.0f, 0.8f, -0.5f, 0.0f, 0.8f, 1.8f, 1.8f };

    for (int band = 0; band < numBands; ++band)
        list.push_back (makeFloat (ParameterIds::bandThresholds[band], bandNames[band], -3.0f, 3.0f, 0.1f, bandDefaults[band], decibelText));

    list.push_back (makeFloat ("threshold", "Threshold", -9.0f, 0.0f, 0.1f, -3.6f, decibelText));
    list.push_back (makeFloat ("softness", "Softness", 0.0f, 100.0f, 1.0f, 28.0f, percentText));
    list.push_back (makeFloat ("mix", "Mix", 0.0f, 100.0f, 1.0f, 25.0f, percentText));
    list.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 0 }, "Bypass", false));

    const char* const soloNames[] = { "Solo A", "Solo B", "Solo C", "Solo D", "Solo E", "Solo F", "Solo G", "Solo H" };

    for (int band = 0; band < numBands; ++band)
        list.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::solos[band], 0 }, soloNames[band], false));

    return { list.begin(), list.end() };
}

const juce::String TarvoAudioProcessor::getName() const { return "Tarvo"; }
void TarvoAudioProcessor::releaseResources() {}
double TarvoAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TarvoAudioProcessor::acceptsMidi() const { return false; }
bool TarvoAudioProcessor::producesMidi() const { return false; }
bool TarvoAudioProcessor::isMidiEffect() const { return false; }
bool TarvoAudioProcessor::hasEditor() const { return true; }
int TarvoAudioProcessor::getNumPrograms() { return 1; }
int TarvoAudioProcessor::getCurrentProgram() { return 0; }
void TarvoAudioProcessor::setCurrentProgram (int) {}
void TarvoAudioProcessor::changeProgramName (int, const juce::String&) {}

// Hosts and validators expect the one program to have a name.
const juce::String TarvoAudioProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String ("Default") : juce::String();
}

void TarvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (SavedStateReader::versionAttribute, stateVersion, nullptr);
    keepValuesTheSoundUses (state);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// A host can leave a parameter at a value that is not a number, which no
// state could bring back. The sound goes on with the last finite value, and
// so does the project.
void TarvoAudioProcessor::keepValuesTheSoundUses (juce::ValueTree& state) const
{
    for (const char* id : ParameterIds::all)
    {
        auto parameter = state.getChildWithProperty ("id", id);

        if (! std::isfinite (static_cast<double> (parameter.getProperty ("value"))))
            parameter.setProperty ("value", parameterValue (id), nullptr);
    }
}

// Any version of our own state is taken, older or newer: parameters it does
// not know are passed over, and those it lacks or holds no number for keep
// their values. Anything else is refused whole, and the settings stay as they
// were. The bytes come from a project file, so only our own reader sees them,
// never a general XML parser.
void TarvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (const auto saved = stateReader().read (data, static_cast<size_t> (sizeInBytes)))
        restoreParameters (*saved);
}

SavedStateReader TarvoAudioProcessor::stateReader() const
{
    std::vector<SavedStateReader::Parameter> known;

    for (const char* id : ParameterIds::all)
    {
        const auto& range = parameters.getParameter (id)->getNormalisableRange();
        known.push_back ({ id, range.start, range.end });
    }

    return SavedStateReader (std::move (known));
}

void TarvoAudioProcessor::restoreParameters (const std::vector<SavedStateReader::Value>& saved)
{
    // Only a damaged or made-up state names a parameter more than once. Its
    // last value is the one that counts, and applying that one alone keeps the
    // repeats from adding to the cost: a softness change by itself rebuilds
    // every engine's clipper curves.
    std::optional<float> lastValues[numParameters];

    for (const auto& [index, value] : saved)
        lastValues[index] = value;

    // The restored values reach parameterChanged, which marks the settings as
    // someone's when one of them is away from its default. A state of nothing
    // but defaults does not: hosts that re-create the plug-in to change its
    // rate hand an untouched instance's state to the new one.
    for (int index = 0; index < numParameters; ++index)
    {
        if (lastValues[index].has_value())
        {
            auto* parameter = parameters.getParameter (ParameterIds::all[index]);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (*lastValues[index]));
        }
    }
}

juce::AudioProcessorEditor* TarvoAudioProcessor::createEditor()
{
    return new TarvoAudioProcessorEditor (*this, parameters);
}

bool TarvoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto output = layouts.getMainOutputChannelSet();

    if (output != mono && output != stereo)
        return false;

    if (layouts.getMainInputChannelSet() != output)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& second = layouts.inputBuses.getReference (1);

        if (second.size() > 0 && second != mono && second != stereo)
            return false;
    }

    return true;
}

//==============================================================================
float TarvoAudioProcessor::parameterValue (const char* id) const
{
    const float value = parameters.getRawParameterValue (id)->load (relaxed);
    return std::isfinite (value) ? value : lastFiniteValues[parameterIndex (id)].load (relaxed);
}

bool TarvoAudioProcessor::rememberFiniteValue (const char* id, float newValue)
{
    if (! std::isfinite (newValue))
        return false;

    if (const int index = parameterIndex (id); index >= 0)
        lastFiniteValues[index].store (newValue, relaxed);

    return true;
}

// A host may set a parameter to the value it already has; only a value away
// from the default, the value every parameter starts with, shows that
// someone has changed the settings.
void TarvoAudioProcessor::noteSettingsTouched (const juce::String& parameterID, float newValue)
{
    if (settingsTouched.load (relaxed) != 0)
        return;

    if (const auto* parameter = parameters.getParameter (parameterID))
        if (std::abs (parameter->convertTo0to1 (newValue) - parameter->getDefaultValue()) > 1.0e-6f)
            settingsTouched.store (1, relaxed);
}

void TarvoAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    noteSettingsTouched (parameterID, newValue);

    const char* id = parameterID.toRawUTF8();

    // A value that is not a number changes nothing; the setting it would
    // have changed stays until a real value arrives.
    if (! rememberFiniteValue (id, newValue))
        return;

    for (int band = 0; band < numBands; ++band)
    {
        if (std::strcmp (id, ParameterIds::bandThresholds[band]) == 0)
        {
            engines[band].setThreshold (newValue + parameterValue ("threshold"));
            return;
        }
    }

    if (std::strcmp (id, "threshold") == 0)
    {
        for (int band = 0; band < numBands; ++band)
            engines[band].setThreshold (parameterValue (ParameterIds::bandThresholds[band]) + newValue);

        engines[inputStage].setThreshold (newValue * fullBandThresholdScale);
        engines[outputStage].setThreshold (newValue * fullBandThresholdScale);
        return;
    }

    if (std::strcmp (id, "softness") == 0)
    {
        for (auto& engine : engines)
            engine.setClipperKnee (newValue * 0.005f);
        return;
    }

    if (std::strcmp (id, "mix") == 0)
    {
        for (auto& engine : engines)
            engine.mix.store (newValue * 0.01f, relaxed);
        return;
    }

    if (std::strcmp (id, "bypass") == 0)
    {
        bypass.store (static_cast<int> (newValue), relaxed);
        return;
    }

    for (int band = 0; band < numBands; ++band)
    {
        if (std::strcmp (id, ParameterIds::solos[band]) == 0)
        {
            solo[band].store (static_cast<int> (newValue), relaxed);
            return;
        }
    }
}

void TarvoAudioProcessor::updateParameters()
{
    controlsResetPending.store (1, relaxed);

    for (int band = 0; band < numBands; ++band)
        engines[band].setThreshold (parameterValue ("threshold") + parameterValue (ParameterIds::bandThresholds[band]));

    engines[inputStage].setThreshold (parameterValue ("threshold") * fullBandThresholdScale);
    engines[outputStage].setThreshold (parameterValue ("threshold") * fullBandThresholdScale);

    for (auto& engine : engines)
        engine.attackRatio = 1.3f;

    for (int e = 0; e < numEngines; ++e)
        engines[e].setLookAhead (lookAheadMs[e]);

    for (int e = 0; e < numEngines; ++e)
    {
        engines[e].kneeWidthDb = kneeWidthsDb[e];
        engines[e].kneeHalfWidthDb = kneeHalfWidthsDb[e];
    }

    for (auto& engine : engines)
        engine.peakFallPerSample = 650.0f / static_cast<float> (engine.sampleRate);

    for (auto& engine : engines)
        engine.osRequested = 1;

    for (auto& engine : engines)
        engine.updateOversampling();

    // The rebuild derives the release from the look-ahead; the release is
    // meant to equal the attack time.
    for (auto& engine : engines)
        engine.setReleaseTime (engine.attackRatio * engine.lookAheadMs);

    for (auto& engine : engines)
        engine.setClipperKnee (parameterValue ("softness") * 0.005f);

    for (auto& engine : engines)
        engine.mix.store (parameterValue ("mix") * 0.01f, relaxed);

    bypass.store (static_cast<int> (parameterValue ("bypass")), relaxed);

    for (int band = 0; band < numBands; ++band)
        solo[band].store (static_cast<int> (parameterValue (ParameterIds::solos[band])), relaxed);
}

//==============================================================================
void TarvoAudioProcessor::prepareCrossover (const juce::dsp::ProcessSpec& spec)
{
    const float frequencies[] = { 73.0f, 150.0f, 450.0f, 950.0f, 2200.0f, 4100.0f, 7700.0f };
    const CrossoverSlot slots[] = { slot73, slot150, slot450, slot950, slot2200, slot4100, slot7700 };
    std::copy (std::begin (frequencies), std::end (frequencies), crossoverFrequencies);

    const float reciprocal = 1.0f / juce::jmax (static_cast<float> (sampleRate), 1.0f);

    for (int i = 0; i < numCrossovers; ++i)
        crossoverDelays[slots[i]] = designCrossoverFir (lowPassKernels[slots[i]], highPassKernels[slots[i]],
                                                        frequencies[i] * reciprocal);

    const float d73 = crossoverDelays[slot73];
    const float d150 = crossoverDelays[slot150];
    const float d450 = crossoverDelays[slot450];
    const float d2200 = crossoverDelays[slot2200];
    const float d4100 = crossoverDelays[slot4100];
    const float d7700 = crossoverDelays[slot7700];

    // Each band's pad makes its path through the tree as long as band A's.
    const int padCD = static_cast<int> (juce::jmax (d73 - d450, 0.0f));
    const int padEF = static_cast<int> (juce::jmax ((d73 + d150) - (d2200 + d4100), 0.0f));
    const int padGH = static_cast<int> (juce::jmax ((d73 + d150) - (d7700 + d4100), 0.0f));

    auto* lp = lowPassKernels;
    auto* hp = highPassKernels;

    struct BandPath
    {
        juce::AudioBuffer<float>& first;
        juce::AudioBuffer<float>& second;
        juce::AudioBuffer<float>& third;
        int pad;
    };

    const BandPath paths[] = {
        { lp[slot950], lp[slot150], lp[slot73], 0 },         { lp[slot950], lp[slot150], hp[slot73], 0 },
        { lp[slot950], hp[slot150], lp[slot450], padCD },    { lp[slot950], hp[slot150], hp[slot450], padCD },
        { hp[slot950], lp[slot4100], lp[slot2200], padEF },  { hp[slot950], lp[slot4100], hp[slot2200], padEF },
        { hp[slot950], hp[slot4100], lp[slot7700], padGH },  { hp[slot950], hp[slot4100], hp[slot7700], padGH },
    };

    for (int band = 0; band < numBands; ++band)
        loadBandKernel (bandFilters, band, bandKernels[band], paths[band].first, paths[band].second,
                        paths[band].third, paths[band].pad);

    // Preparing puts the new kernels in force before the first block.
    bandFilters.prepare (static_cast<int> (spec.numChannels), static_cast<int> (spec.maximumBlockSize));
}

void TarvoAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;

    // The stored rate is held in single precision; the new one is compared in
    // the same form, or a rate such as 44100.1 would rebuild on every call.
    const double storedFormOfRate = static_cast<double> (static_cast<float> (newSampleRate));

    if (channels != numChannels.load (relaxed) || storedFormOfRate != sampleRate || maximumExpectedSamplesPerBlock != blockSize)
        configChanged = 1;

    sampleRate = storedFormOfRate;
    blockSize = maximumExpectedSamplesPerBlock;
    numChannels.store (channels, relaxed);

    if (prepared == 1 && configChanged == 0)
        return;

    // Released so that the editor, taking the flag, also sees the channel count stored above.
    layoutChanged.store (1, std::memory_order_release);

    const juce::dsp::ProcessSpec spec { sampleRate,
                                        static_cast<juce::uint32> (juce::jmax (0, blockSize)),
                                        static_cast<juce::uint32> (channels) };

    for (auto& line : bandDelays)
    {
        line.setMaximumDelayInSamples (8192);
        line.reset();
        line.prepare (spec);
    }

    dryDelay.reset();
    dryDelay.prepare (spec);

    dryBuffer.setSize (channels, blockSize);

    for (auto& band : bandBuffers)
        band.setSize (channels, blockSize);

    prepareCrossover (spec);

    inputLoudnessDelay.reset();
    inputLoudnessDelay.prepare ({ sampleRate / juce::jmax (1, blockSize), static_cast<juce::uint32> (juce::jmax (1, blockSize)), 1 });

    inputMeter.prepare (channels, blockSize, sampleRate);
    outputMeter.prepare (channels, blockSize, sampleRate);

    for (auto& engine : engines)
        engine.prepare (channels, blockSize, sampleRate);

    samplesPerTraceSlot = static_cast<int> (std::ceil (static_cast<float> (sampleRate) * 8.333334e-5f));

    updateParameters();
    prepared = 1;
    updateLatency();
    configChanged = 0;
}

void TarvoAudioProcessor::updateLatency()
{
    if (prepared == 0)
        return;

    const int bandALatency = engines[0].latencySamples;

    for (int band = 1; band < numBands; ++band)
        bandDelays[band].setDelay (static_cast<float> (bandALatency - engines[band].latencySamples));

    const float sum = static_cast<float> (engines[outputStage].latencySamples) + static_cast<float> (bandALatency)
                    + static_cast<float> (engines[inputStage].latencySamples + bandFilters.getLatency())
                    + crossoverDelays[slot950] + crossoverDelays[slot150] + crossoverDelays[slot73];
    totalLatency = static_cast<int> (sum);

    dryDelay.setDelay (static_cast<float> (totalLatency));
    setLatencySamples (totalLatency);
    loudnessDelayBlocks = static_cast<float> (totalLatency) / static_cast<float> (blockSize);
}

//==============================================================================
void TarvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int channels = numChannels.load (relaxed);
    const int numSamples = buffer.getNumSamples();

    if (prepared == 0 || buffer.getNumChannels() < channels)
    {
        // Only a host that ignores the prepared layout gets here; silence is
        // safer than reading or writing channels that do not exist.
        buffer.clear();
        return;
    }

    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    sanitise (buffer, channels, numSamples);

    // Some hosts send blocks longer than the prepared maximum; every buffer
    // and engine is sized for that maximum, so such a block goes through in
    // slices. An empty block still runs once, as any other block would.
    const int sliceLength = juce::jmax (1, blockSize);
    int start = 0;

    do
    {
        const int length = juce::jmin (sliceLength, numSamples - start);
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), channels, start, length);
        processSlice (slice);
        start += length;
    } while (start < numSamples);
}

TarvoAudioProcessor::Snapshot TarvoAudioProcessor::takeSnapshot() const
{
    Snapshot snapshot {};
    snapshot.bypass = bypass.load (relaxed);
    int soloed = 0;

    for (int band = 0; band < numBands; ++band)
    {
        snapshot.solo[band] = solo[band].load (relaxed);
        soloed += snapshot.solo[band] != 0 ? 1 : 0;
    }

    snapshot.anySolo = soloed > 0;
    snapshot.fullChain = soloed == 0 || soloed == numBands;
    return snapshot;
}

void TarvoAudioProcessor::processSlice (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();

    if (parametersLoaded == 0)
    {
        updateParameters();
        parametersLoaded = 1;
    }

    const Snapshot snapshot = takeSnapshot();

    copyBlockInto (dryBuffer, buffer);
    measureDelayedInputLoudness (buffer);

    engines[inputStage].process (buffer, numSamples);
    splitIntoBands (buffer, numSamples);
    recordBandTraces (numSamples);
    sumBands (buffer, snapshot, numSamples);

    if (snapshot.fullChain)
        engines[outputStage].process (buffer, numSamples);

    applyOutputGain (buffer, numSamples);

    outputMeter.process (buffer);
    outputLoudness.store (outputMeter.getLoudness(), relaxed);

    if (snapshot.fullChain)
        updateOutputGain (numSamples);

    if (totalLatency > 0 && numSamples > 0)
        dryDelay.process (dryBuffer, numSamples);

    if (snapshot.bypass != 0)
        copyBlockInto (buffer, dryBuffer);
}

void TarvoAudioProcessor::splitIntoBands (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The convolver writes every sample of every band, so the band buffers
    // only take over the block's shape.
    for (auto& band : bandBuffers)
        band.setSize (buffer.getNumChannels(), numSamples, false, false, true);

    if (numSamples == 0)
        return;

    bandFilters.process (buffer, bandBuffers, numSamples);
    processBands (numSamples);

    // Band A is the reference the others are aligned to.
    for (int band = 1; band < numBands; ++band)
        bandDelays[band].process (bandBuffers[band], numSamples);
}

// The band engines' detectors run side by side, one band's channel per
// vector lane: each is a chain of dependent operations from sample to sample,
// and run one after another the processor would spend most of their time
// waiting on each chain.
void TarvoAudioProcessor::processBands (int numSamples)
{
    bool started[numBands] {};
    ClipperEngine* startedEngines[numBands] {};
    int numStarted = 0;

    for (int band = 0; band < numBands; ++band)
    {
        started[band] = engines[band].startBlock (bandBuffers[band], numSamples);

        if (started[band])
            startedEngines[numStarted++] = &engines[band];
    }

    JointDetector::run (startedEngines, numStarted);

    for (int band = 0; band < numBands; ++band)
        if (started[band])
            engines[band].finishBlock (bandBuffers[band], numSamples);
}

void TarvoAudioProcessor::recordBandTraces (int numSamples)
{
    if (numSamples == 0 || bandBuffers[0].getNumChannels() == 0)
        return;

    const float* bandSamples[numBands];

    for (int band = 0; band < numBands; ++band)
        bandSamples[band] = bandBuffers[band].getReadPointer (0);

    int index = traceWriteIndex.load (relaxed);

    // The samples that fall into one slot are reduced in registers and each
    // slot value is stored once per stretch, not tested per sample.
    for (int start = 0; start < numSamples;)
    {
        // A slot takes samples until its count has passed the slot length.
        const int slotRemaining = traceSampleCount > samplesPerTraceSlot ? 1 : samplesPerTraceSlot - traceSampleCount + 2;
        const int length = juce::jmin (slotRemaining, numSamples - start);

        for (int band = 0; band < numBands; ++band)
        {
            float largest = bandMaxTrace[band][index].load (relaxed);
            float smallest = bandMinTrace[band][index].load (relaxed);

            for (int i = start; i < start + length; ++i)
            {
                const float sample = bandSamples[band][i];
                largest = sample > largest ? sample : largest;
                smallest = sample < smallest ? sample : smallest;
            }

            bandMaxTrace[band][index].store (largest, relaxed);
            bandMinTrace[band][index].store (smallest, relaxed);
        }

        start += length;

        if (length < slotRemaining)
        {
            traceSampleCount += length;
            continue;
        }

        index = (index + 1) % traceSlots;

        for (int band = 0; band < numBands; ++band)
        {
            bandMaxTrace[band][index].store (-0.75f, relaxed);
            bandMinTrace[band][index].store (0.75f, relaxed);
        }

        traceWriteIndex.store (index, relaxed);
        traceSampleCount = 0;
    }
}

void TarvoAudioProcessor::sumBands (juce::AudioBuffer<float>& buffer, const Snapshot& snapshot, int numSamples)
{
    const juce::AudioBuffer<float>* summed[numBands];
    int numSummed = 0;

    for (int band = 0; band < numBands; ++band)
        if (! (snapshot.anySolo && snapshot.solo[band] == 0) && numSamples > 0 && ! bandBuffers[band].hasBeenCleared())
            summed[numSummed++] = &bandBuffers[band];

    if (numSummed == 0)
    {
        buffer.clear();
        return;
    }

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* sum = buffer.getWritePointer (ch);
        const float* first = summed[0]->getReadPointer (ch);

        // Adding to a cleared buffer copies into its first channel and adds
        // to zero in the others; a negative zero keeps its sign only in the
        // first. The sums follow that, band by band in order.
        if (ch == 0)
            juce::FloatVectorOperations::copy (sum, first, numSamples);
        else
            for (int i = 0; i < numSamples; ++i)
                sum[i] = 0.0f + first[i];

        // Two bands per pass, added one after the other, halve the passes
        // over the sum without changing a single addition.
        int k = 1;

        for (; k + 1 < numSummed; k += 2)
        {
            const float* a = summed[k]->getReadPointer (ch);
            const float* b = summed[k + 1]->getReadPointer (ch);

            for (int i = 0; i < numSamples; ++i)
                sum[i] = (sum[i] + a[i]) + b[i];
        }

        if (k < numSummed)
            juce::FloatVectorOperations::add (sum, summed[k]->getReadPointer (ch), numSamples);
    }
}

//==============================================================================
void TarvoAudioProcessor::measureDelayedInputLoudness (const juce::AudioBuffer<float>& buffer)
{
    inputMeter.process (buffer);
    inputLoudnessDelay.pushSample (0, inputMeter.getLoudness());
    delayedInputLoudness.store (inputLoudnessDelay.popSample (0, loudnessDelayBlocks), relaxed);
}

void TarvoAudioProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const float target = std::exp (autoGainDb * 0.115129255f);

    if (numSamples > 0)
    {
        const float step = (target - appliedGain) * (1.0f / static_cast<float> (numSamples));

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            float* samples = buffer.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
                samples[i] *= appliedGain + static_cast<float> (i) * step;
        }
    }

    appliedGain = target;
}

void TarvoAudioProcessor::updateOutputGain (int numSamples)
{
    const float seconds = static_cast<float> (numSamples) / static_cast<float> (sampleRate);
    autoGainDb = nextAutomaticGainDb (autoGainDb, delayedInputLoudness.load (relaxed), outputLoudness.load (relaxed), seconds);
}
