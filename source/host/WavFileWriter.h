#pragma once

#include "FileIdentity.h"
#include "Refusal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

class OutputPlace;

struct sf_private_tag;

// Writes a 32-bit float WAV file (RF64 once it outgrows 4 GB) through
// libsndfile, into a new temporary file in the output's folder. Only when
// the whole file has been written and closed does it take the output's
// place, in one rename, with the owner, permissions and ACL of the file it
// replaces; until then, and after any failure or interruption, the output
// stays exactly as it was, and the temporary file and the folders made for
// the output are removed.
class WavFileWriter
{
public:
    // Creates the temporary file, or says in one line why it cannot.
    static std::unique_ptr<WavFileWriter> create (const OutputPlace& output, int numChannels, int sampleRate,
                                                  juce::String& error);
    ~WavFileWriter();

    WavFileWriter (const WavFileWriter&) = delete;
    WavFileWriter& operator= (const WavFileWriter&) = delete;

    // Writes the frames from start to start + numFrames of every channel.
    juce::Result write (const juce::AudioBuffer<float>& block, int start, int numFrames);

    // Finishes the file and moves it over the output, which must not have
    // become the input meanwhile; or says why not.
    std::optional<Refusal> commit (std::optional<FileIdentity> input);

private:
    WavFileWriter (const OutputPlace& output, int descriptor, sf_private_tag* file);

    juce::Result writingFailed (const juce::String& reason) const;
    void discard();

    const OutputPlace& output;
    bool temporaryPending = true;
    int descriptor;
    sf_private_tag* file;
    std::vector<float> interleaved;
};
