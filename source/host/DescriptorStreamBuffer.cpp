/*
 * Output collects in a fixed 4096-byte array and goes to the descriptor with write(2) when the
 * array fills or the stream syncs; overflow and sync both go through writeHeldBytes, which empties
 * the array whether or not every byte got out.
 */
#include "DescriptorStreamBuffer.h"

#include <cerrno>
#include <unistd.h>

DescriptorStreamBuffer::DescriptorStreamBuffer (int descriptorToWrite) : descriptor (descriptorToWrite)
{
    setp (held.data(), held.data() + held.size());
}

DescriptorStreamBuffer::int_type DescriptorStreamBuffer::overflow (int_type character)
{
    if (! writeHeldBytes())
        return traits_type::eof();

    if (! traits_type::eq_int_type (character, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type (character);
        pbump (1);
    }

    return traits_type::not_eof (character);
}

int DescriptorStreamBuffer::sync()
{
    return writeHeldBytes() ? 0 : -1;
}

// Bytes that cannot be written are dropped, so that a closed reader does not
// make the buffer refuse everything after.
bool DescriptorStreamBuffer::writeHeldBytes()
{
    const char* next = pbase();
    bool complete = true;

    while (complete && next < pptr())
    {
        // A write cut short by a signal is tried again, while a zero count or any other error
        // stops the loop and drops what is left.
        const auto written = ::write (descriptor, next, static_cast<std::size_t> (pptr() - next));

        if (written > 0)
            next += written;
        else
            complete = written < 0 && errno == EINTR;
    }

    setp (held.data(), held.data() + held.size());
    return complete;
}
