#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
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

// Adds the squares of length samples from start of Count channels to their
// totals: one chain of additions per channel, in sample order.
template <size_t Count>
void accumulateSquares (const float* const* samples, int start, int length, float* totals)
{
    // Locals, so that the compiler keeps the chains in registers.
    float running[Count];
    std::copy (totals, totals + Count, running);

    for (int k = start; k < start + length; ++k)
        for (size_t c = 0; c < Count; ++c)
            running[c] += samples[c][k] * samples[c][k];

    std::copy (running, running + Count, totals);
}

// The same for two stretches of the block at once: twice the independent
// chains, each still in sample order.
template <size_t Count>
void accumulateSquaresSideBySide (const float* const* samples,
                                  int firstStart,
                                  int firstLength,
                                  float* firstTotals,
                                  int secondStart,
                                  int secondLength,
                                  float* secondTotals)
{
    const int common = juce::jmin (firstLength, secondLength);
    float first[Count];
    float second[Count];
    std::copy (firstTotals, firstTotals + Count, first);
    std::copy (secondTotals, secondTotals + Count, second);

    for (int k = 0; k < common; ++k)
    {
        for (size_t c = 0; c < Count; ++c)
        {
            first[c] += samples[c][firstStart + k] * samples[c][firstStart + k];
            second[c] += samples[c][secondStart + k] * samples[c][secondStart + k];
        }
    }

    std::copy (first, first + Count, firstTotals);
    std::copy (second, second + Count, secondTotals);
    accumulateSquares<Count> (samples, firstStart + common, firstLength - common, firstTotals);
    accumulateSquares<Count> (samples, secondStart + common, secondLength - common, secondTotals);
}

// Adds a block to Count channels whose windows advance in step. Each window's
// sum is kept in a register while the block fills it, and the channels run
// side by side: independent chains of additions, in the same order as sample
// by sample, so the sums are exactly those of any other block division. A
// block that completes a window sums the next window alongside it, for yet
// more independent chains.
template <size_t Count>
void addSamplesInStep (const float* const* samples,
                       float* const* sums,
                       int numSamples,
                       int& count,
                       int& index,
                       int windowLength,
                       int numWindows)
{
    // Closes the run just summed into the current window; a completed window
    // moves the ring on, and the window now being filled was the oldest one.
    const auto finishRun = [&] (int run, const float* totals) {
        for (size_t c = 0; c < Count; ++c)
            sums[c][index] = totals[c];

        count += run;

        if (count >= windowLength)
        {
            if (++index >= numWindows)
                index = 0;

            for (size_t c = 0; c < Count; ++c)
                sums[c][index] = 0.0f;

            count = 0;
        }
    };

    for (int i = 0; i < numSamples;)
    {
        const int run = juce::jmin (numSamples - i, juce::jmax (1, windowLength - count));
        const bool completes = count + run >= windowLength;
        float totals[Count];

        for (size_t c = 0; c < Count; ++c)
            totals[c] = sums[c][index];

        if (! completes || i + run == numSamples)
        {
            accumulateSquares<Count> (samples, i, run, totals);
            finishRun (run, totals);
            i += run;
            continue;
        }

        // The next window starts from the zero it is reset to.
        const int nextStart = i + run;
        const int nextRun = juce::jmin (numSamples - nextStart, windowLength);
        float nextTotals[Count] {};
        accumulateSquaresSideBySide<Count> (samples, i, run, totals, nextStart, nextRun, nextTotals);
        finishRun (run, totals);
        finishRun (nextRun, nextTotals);
        i = nextStart + nextRun;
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
