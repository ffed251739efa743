#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Unweighted level of each channel over the last second (199 completed
// windows of about 5 ms), in decibels.
class RmsMeter
{
public:
    RmsMeter() = default;

    void prepare (int numChannels, double sampleRate);

    // Reads the buffer in place; it must hold at least the prepared channel count.
    void process (const juce::AudioBuffer<float>& buffer);

    float getLevel (int channel) const;

    int numChannels = 0;
    double sampleRate = 0.0;
    int prepared = 0;
    int windowLength = 0;
    int numWindows = 200;
    std::vector<int> windowSampleCounts;
    std::vector<int> windowIndices;
    juce::AudioBuffer<float> windowSums;
};
