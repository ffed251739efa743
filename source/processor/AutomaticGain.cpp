#include "AutomaticGain.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

float nextAutomaticGainDb (float gainDb, float inputLoudness, float outputLoudness, float blockSeconds)
{
    // An empty block carries no time: the gain has nothing to follow.
    if (! (blockSeconds > 0.0f))
        return gainDb;

    const float difference = inputLoudness - outputLoudness;
    const float target = juce::jmax (juce::jmin (((0.1f * difference) * blockSeconds) + gainDb, 9.0f), -3.0f);
    const float rate = std::abs (difference) > 1.5f ? blockSeconds * 1.25f : blockSeconds * 0.25f;
    float step = rate * juce::dsp::FastMathApproximations::tanh ((target - gainDb) / rate);

    // While the input is quiet the gain may return towards 0 dB, never move further from it.
    if (step * gainDb > 0.0f && inputLoudness < -50.0f)
        step = 0.0f;

    return gainDb + step;
}
