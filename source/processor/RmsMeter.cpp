#include "RmsMeter.h"

#include "MeterWindows.h"

#include <cmath>

void RmsMeter::prepare (int newNumChannels, double newSampleRate)
{
    numChannels = newNumChannels;
    sampleRate = newSampleRate;
    numWindows = 200;
    windowLength = MeterWindows::windowLengthFor (sampleRate);
    MeterWindows::reset (windowSums, windowSampleCounts, windowIndices, numChannels, numWindows);

    const auto channels = static_cast<size_t> (juce::jmax (0, numChannels));
    levels.assign (channels, -200.0f);
    leadingSums.assign (channels, 0.0f);
    leadingEnds.assign (channels, 0);

    for (int ch = 0; ch < numChannels; ++ch)
        refreshLevels<1> (ch, true);

    prepared = 1;
}

void RmsMeter::process (const juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0 || numChannels < 1)
        return;

    MeterWindows::addSamples (buffer, numChannels, windowSums, windowSampleCounts, windowIndices, windowLength, numWindows);

    // A block shorter than a window completes at most one, which moves the
    // index; only a block long enough to go round the ring can bring the index
    // back to where it was or beyond without the leading windows being kept.
    const int numSamples = buffer.getNumSamples();
    const bool mayHaveCompleted = numSamples >= windowLength;
    const bool mayHaveWrappedRound = numSamples >= windowLength * (numWindows - 1);

    int ch = 0;

    // Channels whose windows advance in step are summed side by side: two
    // independent chains of additions for the CPU.
    for (; ch + 1 < numChannels; ch += 2)
    {
        const auto c = static_cast<size_t> (ch);

        if (windowIndices[c] != windowIndices[c + 1] || leadingEnds[c] != leadingEnds[c + 1])
            break;

        if (mayHaveCompleted || windowIndices[c] != leadingEnds[c])
            refreshLevels<2> (ch, mayHaveWrappedRound);
    }

    for (; ch < numChannels; ++ch)
        if (mayHaveCompleted || windowIndices[static_cast<size_t> (ch)] != leadingEnds[static_cast<size_t> (ch)])
            refreshLevels<1> (ch, mayHaveWrappedRound);
}

// Sums the completed windows in ring order, exactly as one pass from the first
// window would: the leading part continues from where the last reading left it.
// The Count channels from firstChannel on share their window index.
template <size_t Count>
void RmsMeter::refreshLevels (int firstChannel, bool restartLeadingSum)
{
    const auto first = static_cast<size_t> (firstChannel);
    const int current = windowIndices[first];
    const float* sums[Count];
    float totals[Count];

    if (restartLeadingSum || current < leadingEnds[first])
        for (size_t c = first; c < first + Count; ++c)
        {
            leadingSums[c] = 0.0f;
            leadingEnds[c] = 0;
        }

    for (size_t c = 0; c < Count; ++c)
    {
        sums[c] = windowSums.getReadPointer (firstChannel + static_cast<int> (c));
        totals[c] = leadingSums[first + c];
    }

    for (int i = leadingEnds[first]; i < current; ++i)
        for (size_t c = 0; c < Count; ++c)
            totals[c] += sums[c][i];

    for (size_t c = 0; c < Count; ++c)
    {
        leadingSums[first + c] = totals[c];
        leadingEnds[first + c] = current;
    }

    for (int i = current + 1; i < numWindows; ++i)
        for (size_t c = 0; c < Count; ++c)
            totals[c] += sums[c][i];

    const auto windowSamples = static_cast<float> ((numWindows - 1) * windowLength);

    for (size_t c = 0; c < Count; ++c)
        levels[first + c] = juce::jmax (-200.0f, 10.0f * std::log10 (juce::jmax (totals[c] / windowSamples, 1.0e-21f)));
}

float RmsMeter::getLevel (int channel) const
{
    if (prepared == 0)
        return -200.0f;

    return levels[static_cast<size_t> (channel)];
}
