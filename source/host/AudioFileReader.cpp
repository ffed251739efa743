#include "AudioFileReader.h"

#include "PrintableText.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>
#include <unistd.h>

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

    for (std::string_view rest (log); ! rest.empty();)
    {
        const auto end = std::min (rest.find ('\n'), rest.size());
        const auto line = PrintableText::escaped (rest.substr (0, end));
        rest.remove_prefix (std::min (end + 1, rest.size()));

        if (line.contains ("(should be "))
            mismatches.add (line.upToFirstOccurrenceOf ("(should be ", false, false).trim() + ", should be "
                            + line.fromFirstOccurrenceOf ("(should be ", false, false).upToFirstOccurrenceOf (")", false, false));
    }

    return mismatches.joinIntoString ("; ");
}

juce::String readFromAFileOnly (const juce::String& format)
{
    return format + " is read from a file only, not from a pipe or a FIFO";
}

// Formats libsndfile opens from a stream but cannot read from one, as it
// needs to go back in them: a CAF stream yields nothing, an RF64 one loses
// its first bytes of audio, an SDS one comes out garbled. The other formats
// that need to seek (FLAC, VOC and the like) fail to open from a stream.
bool needsToSeek (int format)
{
    const auto major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_CAF || major == SF_FORMAT_RF64 || major == SF_FORMAT_SDS;
}

// The name a format is known by, as the extension libsndfile gives it.
juce::String formatName (int format)
{
    SF_FORMAT_INFO formatInfo {};
    formatInfo.format = format & SF_FORMAT_TYPEMASK;
    sf_command (nullptr, SFC_GET_FORMAT_INFO, &formatInfo, sizeof (formatInfo));
    return juce::String (formatInfo.extension != nullptr ? formatInfo.extension : "this format").toUpperCase();
}
} // namespace

bool AudioFileReader::readsAsStream (const struct stat& status)
{
    return S_ISFIFO (status.st_mode);
}

std::unique_ptr<AudioFileReader> AudioFileReader::open (const std::string& path, juce::String& error)
{
    const auto descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};

    if (descriptor < 0 || fstat (descriptor, &status) != 0)
    {
        error = std::strerror (errno);

        if (descriptor >= 0)
            ::close (descriptor);

        return {};
    }

    if (S_ISDIR (status.st_mode))
    {
        error = "it is a folder";
        ::close (descriptor);
        return {};
    }

    const auto stream = readsAsStream (status);
    SF_INFO info {};
    auto* handle = sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE);

    if (handle == nullptr)
    {
        error = PrintableText::escaped (sf_strerror (nullptr));

        // libsndfile's FLAC decoder needs to go back in its input, which a
        // stream cannot, and then reports a damage that is not there.
        if (stream && error.containsIgnoreCase ("flac"))
            error << "; " << readFromAFileOnly ("FLAC");

        return {};
    }

    if (stream && needsToSeek (info.format))
    {
        error = readFromAFileOnly (formatName (info.format));
        sf_close (handle);
        return {};
    }

    // libsndfile says SF_COUNT_MAX frames when it could not find the end, as
    // in a compressed file cut short.
    const auto lengthKnown = ! stream && info.frames != SF_COUNT_MAX;

    std::unique_ptr<AudioFileReader> reader (new AudioFileReader (
        handle, FileIdentity::of (status), info.channels, info.samplerate, stream,
        lengthKnown ? std::optional<juce::int64> (info.frames) : std::nullopt));

    reader->noAudioDeclared = info.frames == 0;

    if (! stream)
        reader->headerMismatch = findHeaderMismatch (handle);

    return reader;
}

AudioFileReader::AudioFileReader (SNDFILE* handle, FileIdentity fileIdentity, int channels, int rate, bool isStream,
                                  std::optional<juce::int64> frames)
    : file (handle), identity (fileIdentity), numChannels (channels), sampleRate (rate), stream (isStream), expectedFrames (frames)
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
        readError = PrintableText::escaped (sf_strerror (file)).trimEnd().trimCharactersAtEnd (".");

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        for (int i = 0; i < frames; ++i)
            samples[i] = interleaved[static_cast<size_t> (i * numChannels + channel)];
    }

    return frames;
}
