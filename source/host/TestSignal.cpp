#include "TestSignal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double beatSeconds = 0.5;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float peakAfterNormalising = 0.891f;
constexpr juce::int64 noiseSeed = 0x7a12;

struct Partial
{
    double ratio;
    float left;
    float right;
};

// Root, fifth, octave and twelfth, the fifth leaning left and the octave right.
constexpr std::array<Partial, 4> chordPartials { { { 1.0, 0.35f, 0.35f },
                                                   { 1.5, 0.28f, 0.12f },
                                                   { 2.0, 0.1f, 0.24f },
                                                   { 3.0, 0.06f, 0.06f } } };

// A, D, E and G roots; the chord changes every two beats.
constexpr std::array<double, 4> chordRoots { 110.0, 146.83, 164.81, 98.0 };

double secondsIntoBeat (double time)
{
    return time - beatSeconds * std::floor (time / beatSeconds);
}

// The partials are summed in this order from silence, then the kick and then
// the noise are added: the same sums in the same order give the same bits
// however the signal is cut into blocks.
void addChord (float& left, float& right, double time)
{
    const auto beat = static_cast<size_t> (time / beatSeconds);
    const auto root = chordRoots[(beat / 2) % chordRoots.size()];
    const auto sinceOnset = secondsIntoBeat (time);
    const auto envelope = static_cast<float> (std::min (1.0, sinceOnset / 0.01) * std::exp (-sinceOnset / 0.12));

    for (const auto& partial : chordPartials)
    {
        const auto value = envelope * static_cast<float> (std::sin (twoPi * root * partial.ratio * time));
        left += partial.left * value;
        right += partial.right * value;
    }
}

// A sine falling from 120 Hz to 50 Hz within a few tens of milliseconds.
float kickAt (double time)
{
    constexpr double endFrequency = 50.0, sweepDepth = 70.0, sweepTime = 0.03;

    const auto sinceOnset = secondsIntoBeat (time);
    const auto phase = twoPi * (endFrequency * sinceOnset + sweepDepth * sweepTime * (1.0 - std::exp (-sinceOnset / sweepTime)));
    return 0.8f * static_cast<float> (std::exp (-sinceOnset / 0.15) * std::sin (phase));
}

float noiseBurstEnvelopeAt (double time)
{
    const auto sinceOffBeat = secondsIntoBeat (time + 0.5 * beatSeconds);
    return 0.3f * static_cast<float> (std::exp (-sinceOffBeat / 0.02));
}
} // namespace

TestSignal::TestSignal (double seconds, double rate)
    : sampleRate (rate), numFrames (std::llround (seconds * rate)), noise (noiseSeed)
{
    if (const auto peak = findPeak(); peak > 0.0f)
        gain = peakAfterNormalising / peak;
}

int TestSignal::read (juce::AudioBuffer<float>& block)
{
    const auto frames = static_cast<int> (std::min (juce::int64 { block.getNumSamples() }, numFrames - position));

    for (int i = 0; i < frames; ++i)
    {
        const auto frame = nextFrame();
        block.setSample (0, i, frame.left * gain);
        block.setSample (1, i, frame.right * gain);
    }

    return frames;
}

// The noise sets the peak, and it can fall anywhere: the whole signal is made
// once ahead for it, frame by frame without keeping any, and then again from
// its start as it is read.
float TestSignal::findPeak()
{
    float peak = 0.0f;

    while (position < numFrames)
    {
        const auto frame = nextFrame();
        peak = std::max ({ peak, std::abs (frame.left), std::abs (frame.right) });
    }

    position = 0;
    noise = juce::Random (noiseSeed);
    return peak;
}

TestSignal::Frame TestSignal::nextFrame()
{
    const auto time = static_cast<double> (position++) / sampleRate;
    Frame frame { 0.0f, 0.0f };
    addChord (frame.left, frame.right, time);

    const auto kick = kickAt (time);
    frame.left += kick;
    frame.right += kick;

    const auto envelope = noiseBurstEnvelopeAt (time);
    frame.left += envelope * (2.0f * noise.nextFloat() - 1.0f);
    frame.right += envelope * (2.0f * noise.nextFloat() - 1.0f);
    return frame;
}
