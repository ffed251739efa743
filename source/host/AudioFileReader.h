#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

struct sf_private_tag;

// Reads an audio file block by block through libsndfile, a reader made for
// damaged and hostile files: it refuses headers it cannot make sense of, and
// a header that announces more audio than the file holds never makes it read
// or allocate more than is there. What it reads is what the file really holds.
class AudioFileReader
{
public:
    // Opens the file, or says in one line why it cannot be read.
    static std::unique_ptr<AudioFileReader> open (const juce::File& file, juce::String& error);
    ~AudioFileReader();

    AudioFileReader (const AudioFileReader&) = delete;
    AudioFileReader& operator= (const AudioFileReader&) = delete;

    int getNumChannels() const { return numChannels; }
    int getSampleRate() const { return sampleRate; }

    // The frames the file holds, as far as libsndfile could tell from its
    // header and its size before reading them.
    juce::int64 getExpectedFrames() const { return expectedFrames; }

    // What libsndfile found in the header that does not match the file, for
    // example a data length running past the end, or empty when all matched.
    const juce::String& getHeaderMismatch() const { return headerMismatch; }

    // Fills the block from its start with the next frames, one channel per
    // channel of the file, and returns how many it read: fewer than the
    // block's length only at the end of the file, and -1 when reading failed.
    int read (juce::AudioBuffer<float>& block);

    // Why the last read failed.
    juce::String getReadError() const;

private:
    AudioFileReader (sf_private_tag* file, int numChannels, int sampleRate, juce::int64 expectedFrames);

    sf_private_tag* file;
    int numChannels;
    int sampleRate;
    juce::int64 expectedFrames;
    juce::String headerMismatch;
    std::vector<float> interleaved;
};
