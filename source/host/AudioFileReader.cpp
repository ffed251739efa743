#include "AudioFileReader.h"

#include "PrintableText.h"

#include <sndfile.h>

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
} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open (const juce::File& file, juce::String& error)
{
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
    {
        error = PrintableText::fromBytes (sf_strerror (nullptr));
        return {};
    }

    std::unique_ptr<AudioFileReader> reader (new AudioFileReader (handle, info.channels, info.samplerate, info.frames));
    reader->headerMismatch = findHeaderMismatch (handle);
    return reader;
}

AudioFileReader::AudioFileReader (SNDFILE* handle, int channels, int rate, juce::int64 frames)
    : file (handle), numChannels (channels), sampleRate (rate), expectedFrames (frames)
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

    if (sf_error (file) != SF_ERR_NO_ERROR)
        return -1;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        for (int i = 0; i < frames; ++i)
            samples[i] = interleaved[static_cast<size_t> (i * numChannels + channel)];
    }

    return frames;
}

juce::String AudioFileReader::getReadError() const
{
    return PrintableText::fromBytes (sf_strerror (file));
}
