/*
 * Builds test audio in memory: a sine that can be made in pieces, a constant fill, a seeded
 * synthetic mix, and a splitter that hands any buffer to a callback block by block. In sine and
 * constant every channel holds the same samples; the mix writes only its first two channels.
 */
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
        // The phase comes from the absolute index startSample + i, so pieces made with startSample
        // set to their offsets join into the same wave as one whole call.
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

// A few seconds of something like a mix: bass line, kick, chords, hi-hats
// and a bright shimmer, rising steadily from -30 dB to +6 dB so the end is hot
// enough to clip. The channels differ (chords and hats panned, noise
// independent); one channel gets the left side. The same for every call.
inline juce::AudioBuffer<float> musicLike (int numChannels, int numSamples, double sampleRate)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beatSeconds = 0.5;
    const double bassNotes[] = { 55.0, 55.0, 73.42, 65.41, 49.0, 49.0, 61.74, 65.41 };
    const double chords[][3] = { { 220.0, 277.18, 329.63 }, { 293.66, 369.99, 440.0 },
                                 { 261.63, 329.63, 392.0 }, { 246.94, 311.13, 369.99 } };
    const double chordPan[][3] = { { 0.9, 0.6, 0.2 }, { 0.2, 0.5, 0.9 } };

    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // The fixed seed makes the noise, and so the whole buffer, come out the same on every call.
    juce::Random random (20261213);
    double bassPhase = 0.0, kickPhase = 0.0, shimmerPhase = 0.0;
    double chordPhases[3] = {};
    double previousNoise[2] = {};
    const double seconds = numSamples / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        // Beats last 0.5 s: at t = 1.3 s, beat is 2 and sinceBeat is 0.3.
        const int beat = static_cast<int> (t / beatSeconds);
        const double sinceBeat = t - beat * beatSeconds;
        // Hats fall between quarter-second ticks: sinceHat is 0 at t = 0.125, 0.375 and so on.
        const double sinceHat = std::fmod (t + 0.125, 0.25);
        // The level climbs linearly in dB over the whole length: -30 dB at the start, -12 dB
        // halfway, +6 dB at the end.
        const double level = juce::Decibels::decibelsToGain (-30.0 + 36.0 * t / seconds);

        // Phases advance by frequency per sample instead of being taken from t, so note changes
        // and the kick's falling pitch do not make the wave jump.
        bassPhase += bassNotes[beat % 8] / sampleRate;
        // The kick's pitch starts at 155 Hz on each beat and falls toward 45 Hz.
        kickPhase += (45.0 + 110.0 * std::exp (-sinceBeat * 30.0)) / sampleRate;
        shimmerPhase += 7000.0 / sampleRate;

        const double bass = 0.3 * std::sin (twoPi * bassPhase) + 0.1 * std::sin (2.0 * twoPi * bassPhase);
        const double kick = (beat % 2 == 0 ? 0.55 : 0.35) * std::exp (-sinceBeat * 14.0) * std::sin (twoPi * kickPhase);
        const double shimmer = 0.03 * (1.0 + std::sin (twoPi * 3.0 * t)) * std::sin (twoPi * shimmerPhase);
        double chordVoices[3];

        for (int voice = 0; voice < 3; ++voice)
        {
            // The chord changes every 4 beats (2 s) and cycles through the 4 chords.
            chordPhases[voice] += chords[(beat / 4) % 4][voice] / sampleRate;
            chordVoices[voice] = 0.07 * (std::sin (twoPi * chordPhases[voice]) + 0.4 * std::sin (2.0 * twoPi * chordPhases[voice])
                                         + 0.2 * std::sin (3.0 * twoPi * chordPhases[voice]));
        }

        for (int side = 0; side < 2; ++side)
        {
            // Noise is drawn for both sides even with one channel, so the random sequence, and
            // with it channel 0, does not depend on numChannels.
            const double noise = 2.0 * random.nextDouble() - 1.0;
            // Subtracting the previous draw tilts the noise toward high frequencies.
            const double hiss = noise - previousNoise[side];
            previousNoise[side] = noise;
            // The louder hat alternates sides every 0.25 s, at 0.2 against 0.08 on the other side.
            const bool hatOnThisSide = (static_cast<int> ((t + 0.125) / 0.25) % 2) == side;
            const double hat = (hatOnThisSide ? 0.2 : 0.08) * std::exp (-sinceHat * 60.0) * hiss;
            double value = bass + kick + shimmer + hat + 0.004 * hiss;

            for (int voice = 0; voice < 3; ++voice)
                value += chordPan[side][voice] * chordVoices[voice];

            // With one channel, the right side is computed and then dropped.
            if (side < numChannels)
                buffer.setSample (side, i, static_cast<float> (level * value));
        }
    }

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
        // With 1000 samples in blocks of 256, the starts are 0, 256, 512 and 768, and the last
        // block holds 232.
        const int length = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<float> block (signal.getNumChannels(), length);

        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, signal, ch, start, length);

        // The callback gets a copy, so it may change the block without touching the signal, along
        // with the block's offset in the signal.
        consume (block, start);
    }
}
} // namespace TestSignals
