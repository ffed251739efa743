#pragma once

#include "FileIdentity.h"

#include <sys/stat.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

// Reads an audio file block by block through libsndfile, a reader made for
// damaged and hostile files: it refuses headers it cannot make sense of, and
// a header that announces more audio than the file holds never makes it read
// or allocate more than is there. What it reads is what the file really holds.
// A pipe or a FIFO is read as a stream: once, from its start to its end, its
// length known only when it has all been read.
class AudioFileReader
{
public:
    // Opens the file at the path, whose bytes go to the system as they are,
    // or says in one line why it cannot be read. Opening a FIFO waits for
    // something to write into it.
    static std::unique_ptr<AudioFileReader> open (const std::string& path, juce::String& error);
    ~AudioFileReader();

    AudioFileReader (const AudioFileReader&) = delete;
    AudioFileReader& operator= (const AudioFileReader&) = delete;

    int getNumChannels() const { return numChannels; }
    int getSampleRate() const { return sampleRate; }

    bool isStream() const { return stream; }

    // A pipe (/dev/stdin in a pipeline, say) or a FIFO is read as a stream.
    // libsndfile takes the length of such a stream to be the largest there
    // is, and measures the header's lengths and the frames it announces
    // against that.
    static bool readsAsStream (const struct stat& status);

    // The file that is read, whatever name reached it.
    FileIdentity getIdentity() const { return identity; }

    // The frames the file holds, as far as libsndfile could tell from its
    // header and its size before reading them; none when that cannot be told
    // before reading: for a stream, or a file whose end is missing.
    std::optional<juce::int64> getExpectedFrames() const { return expectedFrames; }

    // Whether the header says there is no audio at all, as that of a valid
    // empty file does, stream or not.
    bool declaresNoAudio() const { return noAudioDeclared; }

    // What libsndfile found in the header that does not match the file, for
    // example a data length running past the end, or empty when all matched.
    // A stream's lengths cannot be checked against it: always empty there.
    const juce::String& getHeaderMismatch() const { return headerMismatch; }

    // Fills the block from its start with the next frames, one channel per
    // channel of the file, and returns how many it read: fewer than the
    // block's length only at the end of the audio, which is the end of the
    // file or where decoding failed.
    int read (juce::AudioBuffer<float>& block);

    // Why decoding stopped before the end of the file, or empty.
    const juce::String& getReadError() const { return readError; }

private:
    AudioFileReader (sf_private_tag* file, FileIdentity identity, int numChannels, int sampleRate, bool isStream,
                     std::optional<juce::int64> expectedFrames);

    sf_private_tag* file;
    FileIdentity identity;
    int numChannels;
    int sampleRate;
    bool stream;
    std::optional<juce::int64> expectedFrames;
    bool noAudioDeclared = false;
    juce::String headerMismatch;
    juce::String readError;
    std::vector<float> interleaved;
};
