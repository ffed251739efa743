#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The test signal of tarvo-render: deterministic, music-like and stereo.
// Chords, a kick drum on every beat and noise bursts on the off-beats, at
// 120 beats per minute, with a peak of -1 dBFS. It is made block by block as
// it is rendered, so that ten minutes at 384 kHz take no more memory than
// five seconds.
class TestSignal
{
public:
    static constexpr int numChannels = 2;

    TestSignal (double seconds, double sampleRate);

    juce::int64 getNumFrames() const { return numFrames; }

    // Fills the block from its start with the next frames and returns how
    // many it filled: fewer than the block's length only at the end.
    int read (juce::AudioBuffer<float>& block);

private:
    struct Frame
    {
        float left;
        float right;
    };

    Frame nextFrame();
    float findPeak();

    double sampleRate;
    juce::int64 numFrames;
    juce::int64 position = 0;
    juce::Random noise;
    float gain = 1.0f;
};
