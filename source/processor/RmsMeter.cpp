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
    prepared = 1;
}

void RmsMeter::process (const juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0 || numChannels < 1)
        return;

    MeterWindows::addSamples (buffer, numChannels, windowSums, windowSampleCounts, windowIndices, windowLength, numWindows);
}

float RmsMeter::getLevel (int channel) const
{
    if (prepared == 0)
        return -200.0f;

    const float sum = MeterWindows::completedSum (windowSums, windowIndices, channel, numWindows);
    const float meanSquare = sum / static_cast<float> ((numWindows - 1) * windowLength);
    return juce::jmax (-200.0f, 10.0f * std::log10 (juce::jmax (meanSquare, 1.0e-21f)));
}
