/*
 * Gives a reader a pipe that carries bytes already taken from a stream, followed by the rest of
 * that stream. start makes the pipe and hands its write end and the stream to a detached thread.
 * It returns the read end, and the thread closes both of its descriptors when it finishes.
 */
#include "StreamRelay.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace StreamRelay
{
namespace
{
bool writeAll (int pipe, const std::string& bytes)
{
    for (std::size_t written = 0; written < bytes.size();)
    {
        // A write of zero bytes, or one that fails, ends the relay before any splicing.
        const auto wrote = ::write (pipe, bytes.data() + written, bytes.size() - written);

        if (wrote < 0 && errno == EINTR)
            continue;

        if (wrote <= 0)
            return false;

        written += static_cast<std::size_t> (wrote);
    }

    return true;
}

// Signals go to the threads that render: this one only moves bytes, and a
// reader that has stopped shows as a write that fails, not as SIGPIPE.
void relay (int stream, int pipe, std::string bytesTaken)
{
    sigset_t every;
    sigfillset (&every);
    pthread_sigmask (SIG_BLOCK, &every, nullptr);

    if (writeAll (pipe, bytesTaken))
    {
        for (;;)
        {
            // Moves up to 65536 bytes per call. A result of zero is the stream's end; a failure
            // includes the reader having closed the pipe.
            const auto moved = splice (stream, nullptr, pipe, nullptr, 1 << 16, SPLICE_F_MOVE);

            if (moved < 0 && errno == EINTR)
                continue;

            if (moved <= 0)
                break;
        }
    }

    ::close (stream);
    ::close (pipe);
}
} // namespace

int start (int stream, std::string bytesTaken)
{
    int ends[2];

    if (pipe2 (ends, O_CLOEXEC) != 0)
        return -1;

    try
    {
        std::thread (relay, stream, ends[1], std::move (bytesTaken)).detach();
    }
    catch (const std::system_error& failure)
    {
        ::close (ends[0]);
        ::close (ends[1]);
        // Passes on the thread's failure code, so the caller's -1 reads like any other system
        // failure.
        errno = failure.code().value();
        return -1;
    }

    return ends[0];
}
} // namespace StreamRelay
