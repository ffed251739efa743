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
    // The reading only changes when a window completes, so it is worked out
    // then and kept. The completed windows before the one being filled stay
    // as they are until the ring wraps, so their running sum is kept too and
    // each reading only adds the windows after it.
    std::vector<float> levels;
    std::vector<float> leadingSums;
    std::vector<int> leadingEnds;

private:
    template <size_t Count>
    void refreshLevels (int firstChannel, bool restartLeadingSum);
};
