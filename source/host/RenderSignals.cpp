/*
 * Builds a two-channel test signal on a 0.5-second beat by summing plucked chords, sweeping kicks
 * and off-beat noise bursts into one buffer. It then scales the sum so that its loudest sample
 * reaches 0.891.
 */
#include "RenderSignals.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace RenderSignals
{
namespace
{
constexpr double beatSeconds = 0.5;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float peakAfterNormalising = 0.891f;

// A partial is a frequency as a multiple of the chord's root, with a gain for each channel.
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
    // The time modulo the beat, used as time since the last onset: 1.3 s gives 0.3.
    return time - beatSeconds * std::floor (time / beatSeconds);
}

void addChords (juce::AudioBuffer<float>& signal, double sampleRate)
{
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto time = i / sampleRate;
        const auto beat = static_cast<size_t> (time / beatSeconds);
        // Halving the beat index changes the chord every second, cycling through four roots: at
        // 2.3 s the beat is 4, the index is 2, and the root is 164.81 Hz.
        const auto root = chordRoots[(beat / 2) % chordRoots.size()];
        const auto sinceOnset = secondsIntoBeat (time);
        // A 10 ms linear attack times a decay with a 0.12 s time constant: at 5 ms this is 0.5 ×
        // e^(−0.042), about 0.48.
        const auto envelope = static_cast<float> (std::min (1.0, sinceOnset / 0.01) * std::exp (-sinceOnset / 0.12));

        for (const auto& partial : chordPartials)
        {
            const auto value = envelope * static_cast<float> (std::sin (twoPi * root * partial.ratio * time));
            signal.addSample (0, i, partial.left * value);
            signal.addSample (1, i, partial.right * value);
        }
    }
}

// A sine falling from 120 Hz to 50 Hz within a few tens of milliseconds.
void addKicks (juce::AudioBuffer<float>& signal, double sampleRate)
{
    constexpr double endFrequency = 50.0, sweepDepth = 70.0, sweepTime = 0.03;

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto sinceOnset = secondsIntoBeat (i / sampleRate);
        // The phase is the integral of a frequency of 50 + 70·e^(−t/0.03) Hz. That frequency
        // starts at 120 Hz and settles at 50 Hz.
        const auto phase = twoPi * (endFrequency * sinceOnset
                                    + sweepDepth * sweepTime * (1.0 - std::exp (-sinceOnset / sweepTime)));
        const auto value = 0.8f * static_cast<float> (std::exp (-sinceOnset / 0.15) * std::sin (phase));

        for (int channel = 0; channel < signal.getNumChannels(); ++channel)
            signal.addSample (channel, i, value);
    }
}

void addNoiseBursts (juce::AudioBuffer<float>& signal, double sampleRate)
{
    // The fixed seed gives the same noise on every call.
    juce::Random random (0x7a12);

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        // Shifting by half a beat puts each burst's peak at 0.25 s, 0.75 s and so on.
        const auto sinceOffBeat = secondsIntoBeat (i / sampleRate + 0.5 * beatSeconds);
        const auto envelope = 0.3f * static_cast<float> (std::exp (-sinceOffBeat / 0.02));

        for (int channel = 0; channel < signal.getNumChannels(); ++channel)
            signal.addSample (channel, i, envelope * (2.0f * random.nextFloat() - 1.0f));
    }
}
} // namespace

juce::AudioBuffer<float> generateTestSignal (double seconds, double sampleRate)
{
    // addSample adds to what is already there, so the buffer is cleared before the three layers
    // are summed.
    juce::AudioBuffer<float> signal (2, static_cast<int> (std::lround (seconds * sampleRate)));
    signal.clear();
    addChords (signal, sampleRate);
    addKicks (signal, sampleRate);
    addNoiseBursts (signal, sampleRate);

    // A peak of 1.6 gives a gain of about 0.557. An empty or silent buffer is left as it is, which
    // avoids dividing by zero.
    if (const auto peak = signal.getMagnitude (0, signal.getNumSamples()); peak > 0.0f)
        signal.applyGain (peakAfterNormalising / peak);

    return signal;
}
} // namespace RenderSignals
