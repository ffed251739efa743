#pragma once

#include "AudioChecks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

namespace TestSignals
{
inline juce::AudioBuffer<float> sine (int numChannels, int numSamples, double frequency, double sampleRate,
                                      float amplitude = 1.0f, int startSample = 0)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (startSample + i) / sampleRate;
        const auto value = amplitude * static_cast<float> (std::sin (phase));

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, value);
    }

    return buffer;
}

inline juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}

// Feeds `total` samples of a signal to `consume` in blocks of `blockSize`
// (the last one shorter), copying each block out of the signal.
inline void inBlocks (const juce::AudioBuffer<float>& signal, int blockSize,
                      const std::function<void (juce::AudioBuffer<float>&, int startSample)>& consume)
{
    const int total = signal.getNumSamples();

    for (int start = 0; start < total; start += blockSize)
    {
        const int length = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<float> block (signal.getNumChannels(), length);

        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, signal, ch, start, length);

        consume (block, start);
    }
}
} // namespace TestSignals
