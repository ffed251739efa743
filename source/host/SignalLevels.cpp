/*
 * Keeps a running peak over all channels, one sum of squares per channel and one shared frame
 * count, added to block by block. The two getters can be called at any point and turn these totals
 * into decibel figures.
 */
#include "SignalLevels.h"

#include <cmath>

SignalLevels::SignalLevels (int numChannels)
    : sumsOfSquares (static_cast<size_t> (numChannels), 0.0)
{
}

// Each channel's sum runs sample by sample in single-precision squares added
// to a double, as JUCE's RMS level of a whole buffer does.
void SignalLevels::add (const juce::AudioBuffer<float>& block, int start, int frames)
{
    for (size_t channel = 0; channel < sumsOfSquares.size(); ++channel)
    {
        const auto* samples = block.getReadPointer (static_cast<int> (channel), start);

        for (int i = 0; i < frames; ++i)
        {
            const auto sample = samples[i];
            peak = std::max (peak, std::abs (sample));
            sumsOfSquares[channel] += sample * sample;
        }
    }

    // Counted once per call, not once per channel, because every channel takes in the same frames.
    numFrames += frames;
}

float SignalLevels::peakDecibels() const
{
    return juce::Decibels::gainToDecibels (peak);
}

float SignalLevels::meanSquareLoudness() const
{
    constexpr float loudnessOffset = -0.691f;
    double sumOfMeanSquares = 0.0;

    for (const auto sum : sumsOfSquares)
    {
        // Each channel's RMS is rounded to float before it is squared again. With no frames, every
        // channel counts as 0, so the loudness comes out as -0.691 plus JUCE's floor for a gain of
        // 0.
        const auto rms = numFrames > 0 ? static_cast<double> (static_cast<float> (std::sqrt (sum / static_cast<double> (numFrames))))
                                       : 0.0;
        sumOfMeanSquares += rms * rms;
    }

    return loudnessOffset + juce::Decibels::gainToDecibels (static_cast<float> (std::sqrt (sumOfMeanSquares)));
}
