#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The ring of sum-of-squares windows that both meters keep per channel. The
// meters own the members; these functions are the one place that fills and
// reads them.
namespace MeterWindows
{
// Samples per window: about 5 ms. The rate is truncated before the division
// (220 samples at 44.1 kHz, not 220.5). Rates below 200 Hz would give empty
// windows, which never complete; one sample per window keeps the ring moving.
inline int windowLengthFor (double sampleRate)
{
    return juce::jmax (1, static_cast<int> (sampleRate) / 200);
}

inline void reset (juce::AudioBuffer<float>& windowSums,
                   std::vector<int>& windowSampleCounts,
                   std::vector<int>& windowIndices,
                   int numChannels,
                   int numWindows)
{
    windowSums.setSize (numChannels, numWindows);
    windowSums.clear();
    windowSampleCounts.assign (static_cast<size_t> (numChannels), 0);
    windowIndices.assign (static_cast<size_t> (numChannels), 0);
}

inline void addSamples (const juce::AudioBuffer<float>& buffer,
                        int numChannels,
                        juce::AudioBuffer<float>& windowSums,
                        std::vector<int>& windowSampleCounts,
                        std::vector<int>& windowIndices,
                        int windowLength,
                        int numWindows)
{
    const int numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto c = static_cast<size_t> (ch);
        const float* samples = buffer.getReadPointer (ch);
        float* sums = windowSums.getWritePointer (ch);
        int& count = windowSampleCounts[c];
        int& index = windowIndices[c];

        for (int i = 0; i < numSamples; ++i)
        {
            sums[index] += samples[i] * samples[i];

            if (++count >= windowLength)
            {
                if (++index >= numWindows)
                    index = 0;

                // The window now being filled was the oldest one.
                sums[index] = 0.0f;
                count = 0;
            }
        }
    }
}

// Sum of every completed window of a channel: the one being filled never counts.
inline float completedSum (const juce::AudioBuffer<float>& windowSums,
                           const std::vector<int>& windowIndices,
                           int channel,
                           int numWindows)
{
    const float* sums = windowSums.getReadPointer (channel);
    const int current = windowIndices[static_cast<size_t> (channel)];
    float total = 0.0f;

    for (int i = 0; i < numWindows; ++i)
        if (i != current)
            total += sums[i];

    return total;
}
} // namespace MeterWindows
