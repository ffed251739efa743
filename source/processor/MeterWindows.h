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

// Adds a block to Count channels whose windows advance in step. Each window's
// sum is kept in a register while the block fills it, and the channels run
// side by side: independent chains of additions, in the same order as sample
// by sample, so the sums are exactly those of any other block division.
template <size_t Count>
void addSamplesInStep (const float* const* samples,
                       float* const* sums,
                       int numSamples,
                       int& count,
                       int& index,
                       int windowLength,
                       int numWindows)
{
    for (int i = 0; i < numSamples;)
    {
        const int run = juce::jmin (numSamples - i, juce::jmax (1, windowLength - count));
        float totals[Count];

        for (size_t c = 0; c < Count; ++c)
            totals[c] = sums[c][index];

        for (int k = i; k < i + run; ++k)
            for (size_t c = 0; c < Count; ++c)
                totals[c] += samples[c][k] * samples[c][k];

        for (size_t c = 0; c < Count; ++c)
            sums[c][index] = totals[c];

        i += run;
        count += run;

        if (count >= windowLength)
        {
            if (++index >= numWindows)
                index = 0;

            // The window now being filled was the oldest one.
            for (size_t c = 0; c < Count; ++c)
                sums[c][index] = 0.0f;

            count = 0;
        }
    }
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
    int ch = 0;

    for (; ch + 1 < numChannels; ch += 2)
    {
        const auto c = static_cast<size_t> (ch);

        if (windowSampleCounts[c] != windowSampleCounts[c + 1] || windowIndices[c] != windowIndices[c + 1])
            break;

        const float* samples[] = { buffer.getReadPointer (ch), buffer.getReadPointer (ch + 1) };
        float* sums[] = { windowSums.getWritePointer (ch), windowSums.getWritePointer (ch + 1) };
        addSamplesInStep<2> (samples, sums, numSamples, windowSampleCounts[c], windowIndices[c], windowLength, numWindows);
        windowSampleCounts[c + 1] = windowSampleCounts[c];
        windowIndices[c + 1] = windowIndices[c];
    }

    for (; ch < numChannels; ++ch)
    {
        const auto c = static_cast<size_t> (ch);
        const float* samples[] = { buffer.getReadPointer (ch) };
        float* sums[] = { windowSums.getWritePointer (ch) };
        addSamplesInStep<1> (samples, sums, numSamples, windowSampleCounts[c], windowIndices[c], windowLength, numWindows);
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
