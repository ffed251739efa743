#include "HeaderBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// What an unprivileged process may make a pipe hold (the system's default
// pipe-max-size): a header, however long its chunks before the audio, that
// needs more is read from a file only.
constexpr int largestPipe = 1024 * 1024;

int bytesInPipe (int pipe)
{
    int available = 0;
    return ioctl (pipe, FIONREAD, &available) == 0 ? available : 0;
}

bool writerHasGone (int pipe)
{
    pollfd status { pipe, POLLIN, 0 };
    return poll (&status, 1, 0) > 0 && (status.revents & POLLHUP) != 0;
}

// Waits until something is in the pipe or its writer has gone, then until
// the pipe holds what is wanted, is full, or its writer has gone. Bytes come
// in as the writer brings them, which the pipe does not announce: it is
// looked at again every millisecond.
int waitForBytes (int pipe, std::size_t wanted, bool& ended)
{
    pollfd readable { pipe, POLLIN, 0 };

    while (poll (&readable, 1, -1) < 0 && errno == EINTR)
    {
    }

    for (;;)
    {
        ended = writerHasGone (pipe);
        const auto available = bytesInPipe (pipe);

        if (ended || static_cast<std::size_t> (available) >= wanted || available >= fcntl (pipe, F_GETPIPE_SZ))
            return available;

        const timespec aMillisecond { 0, 1000000 };
        nanosleep (&aMillisecond, nullptr);
    }
}

// tee copies what a pipe holds into another pipe and leaves it where it was.
std::string copyWithoutTaking (int pipe, int length)
{
    int copy[2];

    if (length <= 0 || pipe2 (copy, O_CLOEXEC) != 0)
        return {};

    fcntl (copy[1], F_SETPIPE_SZ, length);
    std::string bytes;
    const auto copied = tee (pipe, copy[1], static_cast<std::size_t> (length), SPLICE_F_NONBLOCK);

    if (copied > 0)
    {
        bytes.resize (static_cast<std::size_t> (copied));

        for (std::size_t got = 0; got < bytes.size();)
        {
            const auto read = ::read (copy[0], bytes.data() + got, bytes.size() - got);

            if (read <= 0)
            {
                bytes.resize (got);
                break;
            }

            got += static_cast<std::size_t> (read);
        }
    }

    ::close (copy[0]);
    ::close (copy[1]);
    return bytes;
}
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
    pastWhatAPipeHolds = false;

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

    if (end > static_cast<juce::int64> (peeked.size()) && ! streamEnded)
        peekFurther (static_cast<std::size_t> (std::min (end, juce::int64 { largestPipe })));

    if (end > static_cast<juce::int64> (peeked.size()))
    {
        pastWhatAPipeHolds = ! streamEnded;
        return false;
    }

    std::memcpy (into, peeked.data() + offset, length);
    return true;
}

void HeaderBytes::peekFurther (std::size_t wanted)
{
    if (static_cast<int> (wanted) > fcntl (descriptor, F_GETPIPE_SZ))
        fcntl (descriptor, F_SETPIPE_SZ, static_cast<int> (wanted));

    const auto available = waitForBytes (descriptor, wanted, streamEnded);
    peeked = copyWithoutTaking (descriptor, available);
}
