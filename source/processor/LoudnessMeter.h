#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Loudness of a multichannel stream over about three seconds (599 completed
// windows of about 5 ms), in loudness units. The signal is weighted by a 60 Hz
// first-order high-pass and a +4 dB high shelf at 1500 Hz before it is squared.
class LoudnessMeter
{
public:
    using WeightingStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                          juce::dsp::IIR::Coefficients<float>>;

    LoudnessMeter() = default;

    void prepare (int numChannels, int blockSize, double sampleRate);

    // The buffer must have exactly the prepared channel count; it is not changed.
    void process (const juce::AudioBuffer<float>& buffer);

    float getLoudness() const;

    int numChannels = 0;
    double sampleRate = 0.0;
    int prepared = 0;
    WeightingStage highPassFilter;
    WeightingStage shelfFilter;
    juce::AudioBuffer<float> workBuffer;
    // The stages' filter memories, three per channel (the high-pass's one and
    // the shelf's two). The stages above hold the shared coefficients; the
    // meter runs their filters itself, both stages and all channels in one
    // pass, so it keeps their memories here.
    std::vector<float> weightingMemory;
    int windowLength = 0;
    int numWindows = 600;
    std::vector<int> windowSampleCounts;
    std::vector<int> windowIndices;
    juce::AudioBuffer<float> windowSums;
    // The reading only changes when a window completes, which at small blocks
    // is not every block; it is worked out then and kept.
    float loudness = -200.0f;

private:
    void weigh (const juce::AudioBuffer<float>& buffer, int numSamples);
    bool completesAWindow (int numSamples) const;
    float readCompletedWindows() const;
};
