/*
 * Opens a WAV file as a JUCE reader, copies all its samples into a float buffer, or loads a file's
 * raw bytes for the render checks.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// What tarvo-render wrote, read back for the checks.
inline std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return {};

    // The reader takes ownership of the released stream, and true deletes it if the data isn't
    // WAV, which gives an empty pointer.
    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream.release(), true));
}

inline juce::AudioBuffer<float> readSamples (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio (static_cast<int> (reader.numChannels), static_cast<int> (reader.lengthInSamples));
    reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

inline juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
