#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The two levels tarvo-render prints for its input and its output, summed
// block by block as the audio streams through, with the same figures as
// over the whole signal at once.
class SignalLevels
{
public:
    explicit SignalLevels (int numChannels);

    // Takes in the frames from start to start + numFrames of every channel.
    void add (const juce::AudioBuffer<float>& block, int start, int numFrames);

    float peakDecibels() const;

    // Mean square over the whole signal summed over the channels, on the
    // loudness scale but without frequency weighting: a figure to compare the
    // input with the output, not a loudness measurement.
    float meanSquareLoudness() const;

private:
    float peak = 0.0f;
    std::vector<double> sumsOfSquares;
    juce::int64 numFrames = 0;
};
