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
        refreshLevel (ch, true);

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

    for (int ch = 0; ch < numChannels; ++ch)
        if (mayHaveCompleted || windowIndices[static_cast<size_t> (ch)] != leadingEnds[static_cast<size_t> (ch)])
            refreshLevel (ch, mayHaveWrappedRound);
}

// Sums the completed windows in ring order, exactly as one pass from the first
// window would: the leading part continues from where the last reading left it.
void RmsMeter::refreshLevel (int channel, bool restartLeadingSum)
{
    const auto c = static_cast<size_t> (channel);
    const float* sums = windowSums.getReadPointer (channel);
    const int current = windowIndices[c];

    if (restartLeadingSum || current < leadingEnds[c])
    {
        leadingSums[c] = 0.0f;
        leadingEnds[c] = 0;
    }

    float total = leadingSums[c];

    for (int i = leadingEnds[c]; i < current; ++i)
        total += sums[i];

    leadingSums[c] = total;
    leadingEnds[c] = current;

    for (int i = current + 1; i < numWindows; ++i)
        total += sums[i];

    const float meanSquare = total / static_cast<float> ((numWindows - 1) * windowLength);
    levels[c] = juce::jmax (-200.0f, 10.0f * std::log10 (juce::jmax (meanSquare, 1.0e-21f)));
}

float RmsMeter::getLevel (int channel) const
{
    if (prepared == 0)
        return -200.0f;

    return levels[static_cast<size_t> (channel)];
}
