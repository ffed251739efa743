#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// An engine's look-ahead: a delay of a whole number of samples. Each channel
// keeps a ring of its recent input that takes in and hands out whole blocks,
// which gives the samples a delay line read and written one by one would.
class LookAheadDelay
{
public:
    explicit LookAheadDelay (int maximumDelay);

    // Sizes the rings for blocks of up to maxBlockLength samples and clears them.
    void prepare (int numChannels, int maxBlockLength);

    // Back to silence: the next block is delayed behind zeros.
    void reset();

    int getMaximumDelay() const noexcept { return maximumDelay; }

    // Replaces the block of one channel with its delayed signal: sample i
    // becomes the input of `delay` samples before it. The delay is held to
    // 0..maximum; zero passes the block unchanged.
    void process (int channel, float* samples, int numSamples, int delay);

private:
    void processChunk (int channel, float* samples, int numSamples, int delay);

    int maximumDelay;
    int maxChunkLength = 0;
    juce::AudioBuffer<float> rings;
    std::vector<int> writePositions;
};
