#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

struct sf_private_tag;

// Writes a 32-bit float WAV file (RF64 once it outgrows 4 GB) through
// libsndfile, into a new temporary file in the target's folder. Only when
// the whole file has been written and closed does it take the target's
// place, in one rename, with the owner and permissions of the file it
// replaces; until then, and after any failure or interruption, the target
// stays exactly as it was, and the temporary file and the folders made for
// the target are removed.
class WavFileWriter
{
public:
    // Makes the target's folder if need be and creates the temporary file, or
    // says in one line why it cannot. An existing target the user may not
    // write is refused.
    static std::unique_ptr<WavFileWriter> create (const juce::File& target, int numChannels, int sampleRate,
                                                  juce::String& error);
    ~WavFileWriter();

    WavFileWriter (const WavFileWriter&) = delete;
    WavFileWriter& operator= (const WavFileWriter&) = delete;

    // Writes the frames from start to start + numFrames of every channel.
    juce::Result write (const juce::AudioBuffer<float>& block, int start, int numFrames);

    // Finishes the file and moves it over the target.
    juce::Result commit();

private:
    WavFileWriter (const juce::File& target, const juce::File& temporary, int descriptor, sf_private_tag* file);

    juce::Result writingFailed (const juce::String& reason) const;
    void discard();

    juce::File target;
    juce::File temporary;
    int descriptor;
    sf_private_tag* file;
    std::vector<float> interleaved;
};
