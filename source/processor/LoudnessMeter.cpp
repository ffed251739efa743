#include "LoudnessMeter.h"

#include "BufferCopy.h"

#include "MeterWindows.h"

#include <cmath>

void LoudnessMeter::prepare (int newNumChannels, int blockSize, double newSampleRate)
{
    numChannels = newNumChannels;
    sampleRate = newSampleRate;
    numWindows = 600;
    windowLength = MeterWindows::windowLengthFor (sampleRate);
    MeterWindows::reset (windowSums, windowSampleCounts, windowIndices, numChannels, numWindows);
    workBuffer.setSize (numChannels, blockSize);

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    *highPassFilter.state = Design::makeFirstOrderHighPass (sampleRate, 60.0f);
    *shelfFilter.state = Design::makeHighShelf (sampleRate, 1500.0f, 0.707f, 1.585f);

    const juce::dsp::ProcessSpec spec { sampleRate,
                                        static_cast<juce::uint32> (juce::jmax (0, blockSize)),
                                        static_cast<juce::uint32> (juce::jmax (0, numChannels)) };
    highPassFilter.prepare (spec);
    shelfFilter.prepare (spec);
    prepared = 1;
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0)
        return;

    copyBlockInto (workBuffer, buffer);

    if (workBuffer.getNumSamples() > 0)
    {
        juce::dsp::AudioBlock<float> block (workBuffer);
        juce::dsp::ProcessContextReplacing<float> context (block);
        highPassFilter.process (context);
        shelfFilter.process (context);
    }

    MeterWindows::addSamples (workBuffer, numChannels, windowSums, windowSampleCounts, windowIndices, windowLength, numWindows);
}

float LoudnessMeter::getLoudness() const
{
    if (prepared == 0)
        return -200.0f;

    const float reciprocal = 1.0f / static_cast<float> ((numWindows - 1) * windowLength);
    float total = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float meanSquare = juce::jmax (MeterWindows::completedSum (windowSums, windowIndices, ch, numWindows) * reciprocal,
                                             1.0e-21f);
        // The surround channels (4 and 5) weigh more, as in broadcast loudness.
        const float channelWeight = (ch == 4 || ch == 5) ? 1.4f : 1.0f;
        total += channelWeight * meanSquare;
    }

    return juce::jmax (-200.0f, 10.0f * std::log10 (total) - 0.621f);
}
