#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Delays every channel by a whole number of samples, a block at a time.
// Every delay the processor uses is whole, and for whole delays this gives
// exactly the samples of the framework's interpolating delay line, without
// its per-sample work. The interface follows that line's.
class IntegerDelayLine
{
public:
    explicit IntegerDelayLine (int maximumDelayInSamples = 0);

    // Sets the largest delay; takes effect at the next prepare().
    void setMaximumDelayInSamples (int maximumDelayInSamples);
    int getMaximumDelayInSamples() const noexcept { return maximumDelay; }

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    // A fractional part is dropped; the delay is limited to 0 to the maximum.
    void setDelay (float delayInSamples);
    float getDelay() const noexcept { return static_cast<float> (delay); }

    // Delays the first numSamples samples of each prepared channel in place.
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

private:
    void processChunk (float* samples, float* ring, int numSamples) const;

    int maximumDelay = 0;
    int delay = 0;
    int chunkLength = 1;
    int ringSize = 1;
    int writePosition = 0;
    int numChannels = 0;
    std::vector<float> storage;
};
