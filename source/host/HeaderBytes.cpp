/*
 * A file's size is known, so copy reads any range of it with pread. A stream's bytes are read once
 * into taken, only as far as a copy needs and never past the first megabyte, so that StreamRelay
 * can later hand all of them to libsndfile.
 */
#include "HeaderBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace
{
// No writer makes a header this long: a stream's header that runs on past
// it is read from a file only, rather than held in memory however long.
constexpr std::size_t mostTakenFromAStream = 1024 * 1024;
} // namespace

HeaderBytes::HeaderBytes (int inputDescriptor, std::optional<juce::int64> fileSize)
    : descriptor (inputDescriptor), size (fileSize)
{
}

HeaderBytes HeaderBytes::ofFile (int descriptor, juce::int64 size)
{
    return HeaderBytes (descriptor, size);
}

HeaderBytes HeaderBytes::ofStream (int descriptor)
{
    return HeaderBytes (descriptor, std::nullopt);
}

bool HeaderBytes::copy (juce::int64 offset, void* into, std::size_t length)
{
    pastWhatAStreamShows = false;

    // Refuses a negative offset, and a length whose end would overflow a 64-bit offset.
    if (offset < 0 || length > static_cast<std::size_t> (std::numeric_limits<juce::int64>::max() - offset))
        return false;

    const auto end = offset + static_cast<juce::int64> (length);

    if (size)
    {
        if (end > *size)
            return false;

        for (std::size_t got = 0; got < length;)
        {
            const auto read = pread (descriptor, static_cast<char*> (into) + got, length - got,
                                     offset + static_cast<juce::int64> (got));

            if (read < 0 && errno == EINTR)
                continue;

            if (read <= 0)
                return false;

            got += static_cast<std::size_t> (read);
        }

        return true;
    }

    // Takes bytes only up to the end asked for, capped at the megabyte; a 4-byte copy at offset 10
    // reads until at least 14 bytes are taken, though one read may bring up to 64 KiB.
    if (end > static_cast<juce::int64> (taken.size()))
        takeMore (static_cast<std::size_t> (std::min (end, static_cast<juce::int64> (mostTakenFromAStream))));

    if (end > static_cast<juce::int64> (taken.size()))
    {
        // A stream still open at the cap has a header that runs past its first megabyte; one that
        // has ended simply ran out.
        pastWhatAStreamShows = ! streamEnded;
        return false;
    }

    std::memcpy (into, taken.data() + offset, length);
    return true;
}

void HeaderBytes::takeMore (std::size_t wanted)
{
    char bytes[1 << 16];

    while (taken.size() < wanted && ! streamEnded)
    {
        // Never asks for more than fits under the megabyte, so taken never grows past it.
        const auto read = ::read (descriptor, bytes, std::min (sizeof (bytes), mostTakenFromAStream - taken.size()));

        if (read < 0 && errno == EINTR)
            continue;

        streamEnded = read <= 0;

        if (read > 0)
            taken.append (bytes, static_cast<std::size_t> (read));
    }
}
