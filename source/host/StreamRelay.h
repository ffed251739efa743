#pragma once

#include <string>

// libsndfile reads a stream as it reads a pipe, front to back, but the
// stream's first bytes have been taken from it to look at its header. A
// thread of its own passes those bytes on, and then the rest of the stream
// as it comes, into a pipe that libsndfile reads instead: it reads the same
// bytes, in the same way, as it would have from the stream itself.
namespace StreamRelay
{
// Takes over the stream's descriptor and gives the end of the new pipe to
// read from, or -1 with errno set. The relay ends when the stream does, or
// once nothing reads the new pipe any longer.
int start (int stream, std::string bytesTaken);
} // namespace StreamRelay
