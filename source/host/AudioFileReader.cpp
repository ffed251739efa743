#include "AudioFileReader.h"

#include "InputFormats.h"
#include "PrintableText.h"
#include "StreamRelay.h"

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

constexpr auto breaksOff = "its header breaks off before it says how long its audio is";

juce::String readFromAFileOnly (const juce::String& what)
{
    return what + " is read from a file only, not from a pipe or a FIFO";
}

// The name libsndfile gives a format, such as "PAF (Ensoniq PARIS)", or an
// encoding, such as "IMA ADPCM".
juce::String nameOf (int format, int mask)
{
    SF_FORMAT_INFO formatInfo {};
    formatInfo.format = format & mask;
    sf_command (nullptr, SFC_GET_FORMAT_INFO, &formatInfo, sizeof (formatInfo));
    return formatInfo.name != nullptr ? juce::String (formatInfo.name) : juce::String ("an unknown one");
}

// The bytes every sample takes, in the encodings where all take the same;
// 0 for compressed ones, whose frames take bytes that differ.
int bytesPerSample (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}


// Why a stream of the format, as its first bytes show it, is not read, or
// empty where it is: libsndfile reads only some formats front to back, and
// goes back in the others, reads them wrongly or spins without end on a
// stream cut short. A header behind an ID3 tag loses the tag's length from
// the end of its audio.
juce::String refusalOfStream (const InputFormats::Format* format, juce::int64 start,
                              const std::optional<InputFormats::Announcement>& announcement, const HeaderBytes& header)
{
    if (! announcement && header.ranPastWhatAStreamShows())
        return "its header runs on past its first megabyte; a stream with so long a header is read from a file only";

    if (format == nullptr)
        return "its first bytes are those of no format read from a pipe or a FIFO ("
             + InputFormats::namesOfFormatsRead (true) + ")";

    if (! format->readFromAStream)
        return readFromAFileOnly (format->name);

    if (start > 0 || (announcement && announcement->readFromAFileOnly))
        return readFromAFileOnly ("this " + juce::String (format->name))
             + ": libsndfile would read a header laid out as its header is wrongly from one";

    return {};
}
} // namespace

bool AudioFileReader::readsAsStream (const struct stat& status)
{
    return S_ISFIFO (status.st_mode);
}

juce::String AudioFileReader::refusalOf (const struct stat& status)
{
    if (S_ISDIR (status.st_mode))
        return "it is a folder";

    if (! S_ISREG (status.st_mode) && ! readsAsStream (status))
        return "it is neither a file nor a pipe";

    return {};
}

std::unique_ptr<AudioFileReader> AudioFileReader::open (const std::string& path, juce::String& error)
{
    auto descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};

    const auto refuse = [&] (const juce::String& why)
    {
        error = why;

        if (descriptor >= 0)
            ::close (descriptor);

        return std::unique_ptr<AudioFileReader>();
    };

    if (descriptor < 0 || fstat (descriptor, &status) != 0)
        return refuse (std::strerror (errno));

    if (const auto refused = refusalOf (status); refused.isNotEmpty())
        return refuse (refused);

    const auto stream = readsAsStream (status);
    auto header = stream ? HeaderBytes::ofStream (descriptor) : HeaderBytes::ofFile (descriptor, status.st_size);
    juce::int64 start = 0;
    const auto* format = InputFormats::recognise (header, start);
    juce::String fault;
    const auto announcement = format != nullptr ? format->announce (header, start, fault) : std::nullopt;

    if (stream)
        if (const auto refused = refusalOfStream (format, start, announcement, header); refused.isNotEmpty())
            return refuse (refused);

    if (format != nullptr && ! announcement)
        return refuse (fault.isEmpty() ? juce::String (breaksOff)
                                       : "its " + juce::String (format->name) + " header makes no sense: " + fault);

    if (stream && (descriptor = StreamRelay::start (descriptor, header.takenFromTheStream())) < 0)
        return refuse (std::strerror (errno));

    SF_INFO info {};
    auto* handle = sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE);

    if (handle == nullptr)
    {
        error = PrintableText::escaped (sf_strerror (nullptr));

        // libsndfile answers an MP3 in which no frame decodes with its words
        // for a pipe it cannot read; a file is not told about pipes.
        if (! stream && error.contains ("pipe"))
            error = "no " + juce::String (format != nullptr ? format->name : "audio") + " in it can be decoded";

        return {};
    }

    std::unique_ptr<AudioFileReader> reader (
        new AudioFileReader (handle, FileIdentity::of (status), info.channels, info.samplerate, stream));

    if (format == nullptr)
        error = "it is in the format " + nameOf (info.format, SF_FORMAT_TYPEMASK)
              + ", which is not read; tarvo-render reads " + InputFormats::namesOfFormatsRead (false);
    else if (! InputFormats::isReadAs (*format, info.format))
        error = "libsndfile reads it as " + nameOf (info.format, SF_FORMAT_TYPEMASK) + ", though its first bytes are those of "
              + format->name;
    else if (! format->compressed && bytesPerSample (info.format) == 0)
        error = "its audio is " + nameOf (info.format, SF_FORMAT_SUBMASK) + ", which is not read in " + format->name
              + "; PCM, float, A-law and µ-law audio are";
    else
        error = reader->takeAnnouncement (*announcement, info);

    if (error.isNotEmpty())
        return {};

    if (! stream)
        reader->headerMismatch = findHeaderMismatch (handle);

    return reader;
}

// What the header announced becomes frames: the bytes of audio are frames
// of the same bytes each. The decoder's own count stands for what it counts
// from the file; where it only guesses, and would read no further than its
// guess, a file is refused. Gives why the input is not read, or nothing.
juce::String AudioFileReader::takeAnnouncement (const InputFormats::Announcement& announcement, const SF_INFO& info)
{
    using Kind = InputFormats::Announcement::Kind;
    const auto decoderKnows = info.frames != SF_COUNT_MAX;

    const auto framesOfTheHeader = announcement.kind == Kind::bytes
                                       ? announcement.count / (static_cast<juce::int64> (bytesPerSample (info.format)) * info.channels)
                                       : announcement.count;

    // libsndfile reads a stream no further than the length in its header,
    // even where that stands in for one its writer did not know.
    if (stream && announcement.standIn && decoderKnows && info.frames >= framesOfTheHeader)
        readNoFurtherThan = info.frames;

    switch (stream && announcement.standIn ? Kind::unsaid : announcement.kind)
    {
        case Kind::frames:
        case Kind::bytes:
            announced.frames = framesOfTheHeader;
            break;
        case Kind::counted:
            if (decoderKnows)
                announced.frames = info.frames;

            announced.endMissing = ! decoderKnows && ! stream;
            break;
        case Kind::guessed:
            if (! stream)
                return "it does not say how long it is (its first frame holds no Xing or Info header that counts its "
                       "frames), and libsndfile reads such a file only as far as it guesses from its size; convert it "
                       "to WAV or FLAC first";
            break;
        case Kind::unsaid:
            break;
    }

    if (! stream)
    {
        framesFound = info.frames;
        expectedFrames = announced.frames ? announced.frames : decoderKnows ? std::optional<juce::int64> (info.frames) : std::nullopt;
    }

    return {};
}

AudioFileReader::AudioFileReader (SNDFILE* handle, FileIdentity fileIdentity, int channels, int rate, bool isStream)
    : file (handle), identity (fileIdentity), numChannels (channels), sampleRate (rate), stream (isStream)
{
}

AudioFileReader::~AudioFileReader()
{
    sf_close (file);
}

juce::Result AudioFileReader::checkHoldsAudio (const juce::String& name) const
{
    if (stream || framesFound != 0 || announced.noAudio() || announced.endMissing)
        return juce::Result::ok();

    if (announced.frames)
        return juce::Result::fail (name + " holds no audio, though its header announces " + juce::String (*announced.frames) + " frames");

    return juce::Result::fail (name + " holds no audio, though its header does not say that it is empty");
}

// Never more than the header announces: what follows, where libsndfile
// reads on (a chunk after the audio, the next of several files put one after
// the other), is not the audio the header speaks of.
int AudioFileReader::read (juce::AudioBuffer<float>& block)
{
    const auto left = announced.frames ? *announced.frames - framesRead : juce::int64 { block.getNumSamples() };
    const auto wanted = static_cast<int> (std::min (left, juce::int64 { block.getNumSamples() }));
    interleaved.resize (static_cast<size_t> (block.getNumSamples()) * static_cast<size_t> (numChannels));

    int frames = 0;

    while (frames < wanted)
    {
        const auto got = sf_readf_float (file, interleaved.data() + static_cast<size_t> (frames * numChannels), wanted - frames);

        if (got <= 0)
            break;

        frames += static_cast<int> (got);
    }

    framesRead += frames;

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

juce::Result AudioFileReader::refuseUnreadable (const juce::String& name) const
{
    auto reason = name + " holds no readable audio";

    if (announced.frames.value_or (0) > 0)
        reason << ", though its header announces " << juce::String (*announced.frames) << " frames";

    if (readError.isNotEmpty())
        reason << " (" << readError << ")";

    return juce::Result::fail (reason);
}

// An empty render replaces an output only for an input that says it holds
// no audio: a file or stream whose header declares no frames. A header that
// announces frames, or does not say how many, promised audio, and so did a
// compressed file whose decoding failed.
juce::Result AudioFileReader::checkWhatWasRead (const juce::String& name, juce::String& warning) const
{
    if (framesRead == 0 && (! announced.noAudio() || readError.isNotEmpty()))
        return refuseUnreadable (name);

    juce::StringArray problems;

    if (headerMismatch.isNotEmpty())
        problems.add ("its header does not match the file (" + headerMismatch + ")");

    if (readError.isNotEmpty())
        problems.add ("its audio breaks off after " + juce::String (framesRead) + " frames (" + readError + ")");

    if (announced.frames && framesRead < *announced.frames)
        problems.add ("it holds " + juce::String (framesRead) + " frames where its header announces "
                      + juce::String (*announced.frames));

    if (announced.endMissing)
        problems.add ("its end is missing");

    if (! problems.isEmpty())
        warning = name + " is damaged: " + problems.joinIntoString ("; ") + "; rendered the " + juce::String (framesRead)
                + " frames it holds";
    else if (readNoFurtherThan && framesRead >= *readNoFurtherThan)
        warning = name + " may go on past the " + juce::String (framesRead)
                + " frames rendered: libsndfile reads no more of a stream whose header's length stands in for one its "
                  "writer did not know; give a longer one as a file";

    return juce::Result::ok();
}
