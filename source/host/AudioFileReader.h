#pragma once

#include "FileIdentity.h"
#include "InputFormats.h"

#include <sys/stat.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;
struct SF_INFO;

// Reads an audio file block by block through libsndfile, a reader made for
// damaged and hostile files: it refuses headers it cannot make sense of, and
// a header that announces more audio than the file holds never makes it read
// or allocate more than is there. What the header announces of the audio's
// length is read from the header itself (see InputFormats), and what was
// read is held against it. A pipe or a FIFO is read as a stream: once, from
// its start to its end, its length known only when it has all been read;
// only the formats that libsndfile reads front to back come through one,
// which its first bytes tell before libsndfile sees them.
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
    static bool readsAsStream (const struct stat& status);

    // Why what the status describes is not read (a folder, a device, a
    // socket), or empty: files and streams are.
    static juce::String refusalOf (const struct stat& status);

    // The file that is read, whatever name reached it.
    FileIdentity getIdentity() const { return identity; }

    // The frames the file announces, or, where its header does not say, those
    // libsndfile found in it before reading them; none where that cannot be
    // told before reading: for a stream, or a file whose end is missing.
    std::optional<juce::int64> getExpectedFrames() const { return expectedFrames; }

    // Refuses, before anything is read, a file that holds no audio at all
    // though its header announces some.
    juce::Result checkHoldsAudio (const juce::String& name) const;

    // Fills the block from its start with the next frames, one channel per
    // channel of the file, and returns how many it read: fewer than the
    // block's length only at the end of the audio, which is the end of the
    // file or where decoding failed.
    int read (juce::AudioBuffer<float>& block);

    // Once all of it has been read: refuses an input that promised audio of
    // which no frame could be read, or says in the warning what did not
    // match what its header announces, if anything.
    juce::Result checkWhatWasRead (const juce::String& name, juce::String& warning) const;

    // What libsndfile found in the header that does not match the file, for
    // example a data length running past the end, or empty when all matched.
    // A stream's lengths cannot be checked against it: always empty there.
    const juce::String& getHeaderMismatch() const { return headerMismatch; }

    // Why decoding stopped before the end of the file, or empty.
    const juce::String& getReadError() const { return readError; }

private:
    // The frames the header announces, where it says.
    struct Announced
    {
        std::optional<juce::int64> frames;
        // A compressed file whose end libsndfile could not find.
        bool endMissing = false;

        bool noAudio() const { return frames == juce::int64 { 0 }; }
    };

    AudioFileReader (sf_private_tag* file, FileIdentity identity, int numChannels, int sampleRate, bool isStream);

    juce::String takeAnnouncement (const InputFormats::Announcement& announcement, const SF_INFO& info);

    juce::Result refuseUnreadable (const juce::String& name) const;

    sf_private_tag* file;
    FileIdentity identity;
    int numChannels;
    int sampleRate;
    bool stream;
    Announced announced;
    std::optional<juce::int64> expectedFrames;
    juce::int64 framesFound = 0;
    juce::int64 framesRead = 0;
    std::optional<juce::int64> readNoFurtherThan;
    juce::String headerMismatch;
    juce::String readError;
    std::vector<float> interleaved;
};
