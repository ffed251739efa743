#include "AudioFileReader.h"

#include "PrintableText.h"

#include <sndfile.h>
#include <sys/stat.h>

namespace
{
// libsndfile notes each length in the header that disagrees with the file
// on a line of its log such as "data : 9600 (should be 5600)"; those lines,
// joined into one, say what is wrong with the header.
juce::String findHeaderMismatch (SNDFILE* file)
{
    char log[16384] {};
    sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));

    juce::StringArray mismatches;

    for (const auto& line : juce::StringArray::fromLines (PrintableText::fromBytes (log)))
        if (line.contains ("(should be "))
            mismatches.add (line.upToFirstOccurrenceOf ("(should be ", false, false).trim() + ", should be "
                            + line.fromFirstOccurrenceOf ("(should be ", false, false).upToFirstOccurrenceOf (")", false, false));

    return mismatches.joinIntoString ("; ");
}

// A pipe (/dev/stdin in a pipeline, say) or a FIFO. libsndfile takes the
// length of such a stream to be the largest there is, and measures the
// header's lengths and the frames it announces against that.
bool isPipeOrFifo (const struct stat& status)
{
    return S_ISFIFO (status.st_mode);
}
} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    struct stat status {};
    const auto found = stat (path.toRawUTF8(), &status) == 0;
    const auto stream = found && isPipeOrFifo (status);

    if (found && S_ISDIR (status.st_mode))
    {
        error = "it is a folder";
        return {};
    }

    SF_INFO info {};
    auto* handle = sf_open (path.toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
    {
        error = PrintableText::fromBytes (sf_strerror (nullptr));

        // libsndfile's FLAC decoder needs to go back in its input, which a
        // stream cannot, and then reports a damage that is not there.
        if (stream && error.containsIgnoreCase ("flac"))
            error << "; FLAC is read from a file only, not from a pipe or a FIFO";

        return {};
    }

    // libsndfile says SF_COUNT_MAX frames when it could not find the end, as
    // in a compressed file cut short.
    const auto lengthKnown = ! stream && info.frames != SF_COUNT_MAX;

    std::unique_ptr<AudioFileReader> reader (new AudioFileReader (
        handle, info.channels, info.samplerate, stream,
        lengthKnown ? std::optional<juce::int64> (info.frames) : std::nullopt));

    if (! stream)
        reader->headerMismatch = findHeaderMismatch (handle);

    return reader;
}

AudioFileReader::AudioFileReader (SNDFILE* handle, int channels, int rate, bool isStream,
                                  std::optional<juce::int64> frames)
    : file (handle), numChannels (channels), sampleRate (rate), stream (isStream), expectedFrames (frames)
{
}

AudioFileReader::~AudioFileReader()
{
    sf_close (file);
}

int AudioFileReader::read (juce::AudioBuffer<float>& block)
{
    const auto wanted = block.getNumSamples();
    interleaved.resize (static_cast<size_t> (wanted) * static_cast<size_t> (numChannels));

    int frames = 0;

    while (frames < wanted)
    {
        const auto got = sf_readf_float (file, interleaved.data() + static_cast<size_t> (frames * numChannels), wanted - frames);

        if (got <= 0)
            break;

        frames += static_cast<int> (got);
    }

    // What was decoded before the damage is the audio the file holds.
    if (sf_error (file) != SF_ERR_NO_ERROR)
        readError = PrintableText::fromBytes (sf_strerror (file)).trimEnd().trimCharactersAtEnd (".");

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        for (int i = 0; i < frames; ++i)
            samples[i] = interleaved[static_cast<size_t> (i * numChannels + channel)];
    }

    return frames;
}
