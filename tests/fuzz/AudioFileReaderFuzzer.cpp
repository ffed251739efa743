#include "AudioFileReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace
{
// libsndfile opens files by name: the input becomes a file in memory, opened
// through its descriptor's name.
int memoryFileWith (const std::uint8_t* data, std::size_t size)
{
    const auto descriptor = memfd_create ("audio-file", MFD_CLOEXEC);

    if (descriptor >= 0 && write (descriptor, data, size) != static_cast<ssize_t> (size))
    {
        close (descriptor);
        return -1;
    }

    return descriptor;
}

// What the reader passes on from a file is printed to a terminal: it must
// hold no control character, which a terminal would act on.
void checkPrintable (const juce::String& text)
{
    for (auto character : text)
        if (character != '\n' && (character < 0x20 || (character >= 0x7f && character < 0xa0)))
            __builtin_trap();
}

// Reads the file to its end in blocks, as tarvo-render does with the files
// it takes.
void readToTheEnd (AudioFileReader& reader)
{
    checkPrintable (reader.getHeaderMismatch());

    if (reader.getNumChannels() < 1 || reader.getNumChannels() > 2)
        return;

    constexpr int blockSize = 512;
    juce::AudioBuffer<float> block (reader.getNumChannels(), blockSize);

    while (reader.read (block) == blockSize)
    {
    }

    checkPrintable (reader.getReadError());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto descriptor = memoryFileWith (data, size);

    if (descriptor < 0)
        return 0;

    juce::String error;

    if (const auto reader = AudioFileReader::open ("/proc/self/fd/" + std::to_string (descriptor), error))
        readToTheEnd (*reader);
    else
        checkPrintable (error);

    close (descriptor);
    return 0;
}
