#include "LevelMatcher.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

float decibelsToGain (float decibels)
{
    // 10^(dB/20), with ln(10)/20 in single precision.
    return std::exp (decibels * 0.115129255f);
}

// The buffer's own gain ramp, the gain stepped by repeated addition so that
// every sample gets the same gain, for the ramped channels in one loop: their
// chains of additions are independent and run side by side.
template <size_t Count>
void applyRampsTogether (float* const* samples, const float* startGains, const float* increments, int length)
{
    float gains[Count];

    for (size_t c = 0; c < Count; ++c)
        gains[c] = startGains[c];

    for (int i = 0; i < length; ++i)
    {
        for (size_t c = 0; c < Count; ++c)
        {
            samples[c][i] *= gains[c];
            gains[c] += increments[c];
        }
    }
}
} // namespace

LevelMatcher::LevelMatcher()
{
    for (auto& gain : gainDb)
        gain.store (0.0f, relaxed);

    prevGainDb.fill (0.0f);
    inRmsDb.fill (0.0f);
    outRmsDb.fill (0.0f);
}

void LevelMatcher::prepare (int requestedChannels, int newBlockSize, double newSampleRate)
{
    const int newNumChannels = juce::jlimit (0, maxChannels, requestedChannels);

    if (newNumChannels != numChannels || newBlockSize != blockSize
        || static_cast<double> (sampleRate) != newSampleRate)
        configChanged = 1;

    numChannels = newNumChannels;
    blockSize = newBlockSize;
    sampleRate = static_cast<float> (newSampleRate);
    smoothingCoeff = 1.0f - std::exp (-0.25f / sampleRate);
    maxSlewDbPerSecond = 0.0125f;

    if (prepared == 0 || configChanged != 0)
        resetChannels();

    configChanged = 0;
    prepared = 1;
}

void LevelMatcher::resetChannels()
{
    inRmsDb.fill (-200.0f);
    outRmsDb.fill (-200.0f);

    for (auto& gain : gainDb)
        gain.store (0.0f, relaxed);

    prevGainDb.fill (0.0f);
    inputMeter.prepare (numChannels, static_cast<double> (sampleRate));
    outputMeter.prepare (numChannels, static_cast<double> (sampleRate));
}

void LevelMatcher::processInput (const juce::AudioBuffer<float>& input)
{
    if (prepared == 0)
        return;

    inputMeter.process (input);

    for (int ch = 0; ch < numChannels; ++ch)
        inRmsDb[static_cast<size_t> (ch)] = inputMeter.getLevel (ch);
}

void LevelMatcher::processOutput (juce::AudioBuffer<float>& output, int numSamples)
{
    // An empty block carries no level and no time: leaving everything as it
    // was lets the next block continue as if the empty one never came.
    if (prepared == 0 || numSamples <= 0)
        return;

    applyGainRamps (output);
    outputMeter.process (output);

    for (int ch = 0; ch < numChannels; ++ch)
        outRmsDb[static_cast<size_t> (ch)] = outputMeter.getLevel (ch);

    updateGains (numSamples);
}

void LevelMatcher::applyGainRamps (juce::AudioBuffer<float>& output)
{
    const int length = output.getNumSamples();
    float* ramped[maxChannels] {};
    float startGains[maxChannels] {};
    float increments[maxChannels] {};
    size_t numRamps = 0;

    for (int ch = 0; ch < juce::jmin (numChannels, maxChannels); ++ch)
    {
        const auto c = static_cast<size_t> (ch);
        const float startGain = decibelsToGain (prevGainDb[c]);
        const float endGain = decibelsToGain (gainDb[c].load (relaxed));

        if (startGain == endGain)
        {
            output.applyGain (ch, 0, length, startGain);
            continue;
        }

        ramped[numRamps] = output.getWritePointer (ch);
        startGains[numRamps] = startGain;
        increments[numRamps] = (endGain - startGain) / static_cast<float> (length);
        ++numRamps;
    }

    if (numRamps == 2)
        applyRampsTogether<2> (ramped, startGains, increments, length);
    else if (numRamps == 1)
        applyRampsTogether<1> (ramped, startGains, increments, length);
}

void LevelMatcher::updateGains (int numSamples)
{
    const float blocksPerSecond = sampleRate / static_cast<float> (numSamples);
    const float step = static_cast<float> (numSamples) * smoothingCoeff;
    const float slewPerBlock = maxSlewDbPerSecond / blocksPerSecond;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto c = static_cast<size_t> (ch);
        float gain = gainDb[c].load (relaxed);
        prevGainDb[c] = gain;

        float difference = (inRmsDb[c] - outRmsDb[c]) * step;

        // On a silent input the gain may only move back towards 0 dB.
        if (inRmsDb[c] < -120.0f && gain * difference > 0.0f)
            difference = 0.0f;

        gain += slewPerBlock * juce::dsp::FastMathApproximations::tanh (difference / slewPerBlock);

        if (gain < minGainDb)
            gain = minGainDb;
        else if (gain > maxGainDb)
            gain = maxGainDb;

        gainDb[c].store (gain, relaxed);
    }
}

void LevelMatcher::nudgeGain (int channel, float changeDb)
{
    if (channel < 0 || static_cast<size_t> (channel) >= gainDb.size())
        return;

    // A nudge may carry the gain past its limits for the one block that ramps
    // it in. Threshold moves back and forth within one block do not cancel,
    // though, and without a bound enough of them would ramp the output to
    // infinity. Any single move across the whole threshold range still fits.
    auto& gain = gainDb[static_cast<size_t> (channel)];
    gain.store (juce::jlimit (minGainDb - nudgeHeadroomDb, maxGainDb + nudgeHeadroomDb, gain.load (relaxed) + changeDb),
                relaxed);
}
