#pragma once

#include "ClipperEngine.h"
#include "CrossoverConvolver.h"
#include "IntegerDelayLine.h"
#include "LoudnessMeter.h"
#include "SavedStateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The plug-in's processor: an input stage, an eight-band linear-phase split
// with one clipper engine per band, an output stage, an automatic gain that
// matches the output loudness to the input, solo and bypass.
//
// Members that other threads read or write while blocks are processed (the
// flags, the loudness values, the band traces) are relaxed atomics: every
// reader takes single values and needs no ordering between them.
class TarvoAudioProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numBands = 8;
    static constexpr int numEngines = 10;
    static constexpr int inputStage = 8;
    static constexpr int outputStage = 9;
    static constexpr int traceSlots = 1200;
    static constexpr int numCrossovers = 7;
    static constexpr int numParameters = 20;

    TarvoAudioProcessor();
    ~TarvoAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The reader of saved states, knowing every parameter and its range.
    SavedStateReader stateReader() const;

    void updateParameters();
    void updateLatency();
    void prepareCrossover (const juce::dsp::ProcessSpec& spec);

    double sampleRate = 44100.0;
    std::atomic<int> numChannels { 2 };
    std::atomic<int> layoutChanged { 0 };
    std::atomic<int> bypass { 0 };
    std::atomic<int> solo[numBands] {};
    std::atomic<float> bandMaxTrace[numBands][traceSlots] {};
    std::atomic<float> bandMinTrace[numBands][traceSlots] {};
    std::atomic<int> traceWriteIndex { 0 };
    int traceSampleCount = 0;
    int samplesPerTraceSlot = 1;
    int totalLatency = 0;
    float loudnessDelayBlocks = 0.0f;
    std::atomic<int> controlsResetPending { 0 };
    // Raised by the first parameter change away from a default, from whoever
    // made it (a knob, automation, the host, a restored state): from then on
    // the settings are someone's, and a control reset leaves them as they are.
    std::atomic<int> settingsTouched { 0 };
    LoudnessMeter inputMeter;
    LoudnessMeter outputMeter;
    ClipperEngine engines[numEngines];
    CrossoverConvolver bandFilters { numBands };
    float crossoverFrequencies[numCrossovers];
    float crossoverDelays[numCrossovers] {};
    juce::AudioBuffer<float> lowPassKernels[numCrossovers];
    juce::AudioBuffer<float> highPassKernels[numCrossovers];
    juce::AudioBuffer<float> bandKernels[numBands];
    float autoGainDb = 0.0f;
    float appliedGain = 1.0f;
    std::atomic<float> delayedInputLoudness { -20.0f };
    std::atomic<float> outputLoudness { -20.0f };
    IntegerDelayLine bandDelays[numBands];
    int prepared = 0;
    int parametersLoaded = 0;
    int configChanged = 1;
    int blockSize = 4096;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> bandBuffers[numBands];
    IntegerDelayLine dryDelay { 32768 };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> inputLoudnessDelay { 150 };
    juce::AudioProcessorValueTreeState parameters;

private:
    struct Snapshot
    {
        int bypass;
        int solo[numBands];
        bool anySolo;
        bool fullChain;
    };

    float parameterValue (const char* id) const;
    bool rememberFiniteValue (const char* id, float newValue);
    void noteSettingsTouched (const juce::String& parameterID, float newValue);
    void keepValuesTheSoundUses (juce::ValueTree& state) const;
    void restoreParameters (const std::vector<SavedStateReader::Value>& saved);
    Snapshot takeSnapshot() const;
    void processSlice (juce::AudioBuffer<float>& buffer);
    void splitIntoBands (const juce::AudioBuffer<float>& buffer, int numSamples);
    void processBands (int numSamples);
    void recordBandTraces (int numSamples);
    void sumBands (juce::AudioBuffer<float>& buffer, const Snapshot& snapshot, int numSamples);
    void measureDelayedInputLoudness (const juce::AudioBuffer<float>& buffer);
    void applyOutputGain (juce::AudioBuffer<float>& buffer, int numSamples);
    void updateOutputGain (int numSamples);

    // What the sound follows for each parameter, in the order of the
    // parameter ids: the last finite value that reached the processor. A
    // host can send a value that is not a number, which the tree then holds
    // while the engines keep the setting they had.
    std::atomic<float> lastFiniteValues[numParameters] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvoAudioProcessor)
};
